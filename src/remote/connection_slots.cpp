#include "src/remote/connection_slots.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace trovik {

// At most a few dozen entries: counting by scanning is cheaper than keeping a map.
std::size_t ConnectionSlots::count(const std::string& peer) const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.peer == peer; }));
}

std::size_t ConnectionSlots::pushed_out_for(const std::string& peer) const {
  // Connections that have shown the token go only when every place is theirs.
  const bool every = std::all_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.vouched; });
  const auto may_go = [every](const Entry& e) { return every || !e.vouched; };
  // Of the addresses with a connection that may go, the one holding the most
  // places, the first in arrival order among equals.
  std::size_t most = 0;
  const std::string* biggest = nullptr;
  for (const Entry& e : entries_) {
    if (!may_go(e) || (biggest && e.peer == *biggest)) continue;
    const std::size_t held = count(e.peer);
    if (held > most) {
      most = held;
      biggest = &e.peer;
    }
  }
  const auto oldest_of = [&](const std::string& from) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return may_go(e) && e.peer == from; });
  };
  auto out = oldest_of(peer);
  if (out == entries_.end() || count(peer) != most) out = oldest_of(*biggest);
  return static_cast<std::size_t>(out - entries_.begin());
}

std::optional<std::uint64_t> ConnectionSlots::take(std::string peer, int fd) {
  std::lock_guard lock(mutex_);
  if (capacity_ == 0) return std::nullopt;
  if (entries_.size() >= capacity_) {
    const auto out = entries_.begin() + static_cast<std::ptrdiff_t>(pushed_out_for(peer));
    ::shutdown(out->fd, SHUT_RDWR);
    entries_.erase(out);
  }
  entries_.push_back({next_, std::move(peer), fd});
  live_.store(entries_.size());
  return next_++;
}

bool ConnectionSlots::release(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.ticket == ticket; });
  if (found == entries_.end()) return false;
  entries_.erase(found);
  live_.store(entries_.size());
  return true;
}

void ConnectionSlots::vouch(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  for (Entry& e : entries_) {
    if (e.ticket == ticket) e.vouched = true;
  }
}

bool ConnectionSlots::holds(std::uint64_t ticket) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.ticket == ticket; });
}

}  // namespace trovik
