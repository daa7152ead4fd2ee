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
  std::size_t most = 0;
  const std::string* biggest = nullptr;  // the first in arrival order among those holding the most
  for (const Entry& e : entries_) {
    if (biggest && e.peer == *biggest) continue;
    const std::size_t held = count(e.peer);
    if (held > most) {
      most = held;
      biggest = &e.peer;
    }
  }
  const std::string& from = count(peer) == most ? peer : *biggest;
  const auto oldest = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.peer == from; });
  return static_cast<std::size_t>(oldest - entries_.begin());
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

bool ConnectionSlots::holds(std::uint64_t ticket) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.ticket == ticket; });
}

}  // namespace trovik
