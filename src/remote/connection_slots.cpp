#include "src/remote/connection_slots.h"

#include <sys/socket.h>

#include <algorithm>
#include <tuple>
#include <utility>

namespace trovik {

// At most a few dozen entries: counting by scanning is cheaper than keeping a map.
std::size_t ConnectionSlots::count(const std::string& peer, Pool pool) const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.in(pool) && e.peer == peer; }));
}

std::size_t ConnectionSlots::pushed_out_by_a_holder(const std::string& peer) const {
  // The address holding the most places; among equals one with a connection
  // not vouched for, then the newcomer's own, then the first in arrival order.
  const auto weight = [&](const std::string& address) {
    return std::tuple{count(address, Pool::every), count(address, Pool::may_go) > 0, address == peer};
  };
  const std::string* from = &peer;
  auto most = weight(peer);
  for (const Entry& e : entries_) {
    if (e.peer == *from) continue;
    const auto held = weight(e.peer);
    if (held > most) {
      most = held;
      from = &e.peer;
    }
  }
  // Its oldest connection not vouched for, else its oldest.
  const auto mine = [&](const Entry& e) { return e.peer == *from; };
  auto out = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return mine(e) && !e.vouched; });
  if (out == entries_.end()) out = std::find_if(entries_.begin(), entries_.end(), mine);
  return static_cast<std::size_t>(out - entries_.begin());
}

std::optional<std::size_t> ConnectionSlots::pushed_out_by_a_stranger(const std::string& peer) const {
  // Connections that have shown the token go only when every place is theirs.
  const Pool pool = std::all_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.vouched; })
                        ? Pool::every
                        : Pool::may_go;
  // The address holding the most connections that may go, the newcomer's own
  // among equals, else the first in arrival order; never one holding fewer
  // places in all than the newcomer's.
  const std::size_t mine = count(peer, Pool::every);
  std::size_t most = count(peer, pool);
  const std::string* from = &peer;
  for (const Entry& e : entries_) {
    if (!e.in(pool) || e.peer == peer || e.peer == *from) continue;
    const std::size_t held = count(e.peer, pool);
    if (held > most && count(e.peer, Pool::every) >= mine) {
      most = held;
      from = &e.peer;
    }
  }
  const auto oldest =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.in(pool) && e.peer == *from; });
  if (oldest == entries_.end()) return std::nullopt;
  return static_cast<std::size_t>(oldest - entries_.begin());
}

std::optional<std::uint64_t> ConnectionSlots::take(std::string peer, int fd, Token token) {
  std::lock_guard lock(mutex_);
  if (capacity_ == 0) return std::nullopt;
  if (entries_.size() >= capacity_) {
    std::optional<std::size_t> pushed_out;
    while (true) {
      pushed_out = token == Token::shown ? std::optional(pushed_out_by_a_holder(peer)) : pushed_out_by_a_stranger(peer);
      if (!pushed_out) return std::nullopt;
      // A request already in whose thread has not read it yet: once it shows
      // the token it is vouched for now, and the choice is made again.
      Entry& chosen = entries_[*pushed_out];
      if (chosen.vouched || !shows_token_ || !shows_token_(chosen.fd)) break;
      chosen.vouched = true;
    }
    const auto out = entries_.begin() + static_cast<std::ptrdiff_t>(*pushed_out);
    ::shutdown(out->fd, SHUT_RDWR);
    entries_.erase(out);
  }
  entries_.push_back({next_, std::move(peer), fd, token == Token::shown});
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
