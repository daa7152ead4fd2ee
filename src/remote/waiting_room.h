#pragma once
// Connections accepted before their first bytes have come. A browser may open
// a connection well ahead of its request, and a busy phone may be slow to send
// it: such a connection is weighed only once it has spoken (ConnectionSlots),
// with what its bytes show. Until then it takes no place, pushes out nobody
// and has no thread: the accept thread watches it. It is closed when the
// request's time is up. The room is bounded; when it is full, the one to go
// is the oldest of the address with the most connections waiting, so that a
// flood of silent connections from many addresses never pushes out a phone's
// single one.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/remote/net.h"

namespace trovik {

// A connection just accepted.
struct Arrival {
  net::UniqueFd socket;
  std::string peer;                 // its address, an IPv6 one by its /64
  net::Clock::time_point deadline;  // the whole request must be in by then
};

class WaitingRoom {
 public:
  explicit WaitingRoom(std::size_t capacity) : capacity_(capacity) {}

  // Lets the connection wait. In a full room, the oldest connection of the
  // address with the most waiting, the newcomer counted, is closed first.
  void admit(Arrival arrival);
  // Appends a watch for the first bytes of each connection waiting, oldest first.
  void watch(std::vector<net::Watch>& into) const;
  // Takes out those whose watches, as `watch` gave them, a wait found ready.
  [[nodiscard]] std::vector<Arrival> take_ready(std::span<const net::Watch> watched);
  // Closes those whose time is up.
  void close_expired(net::Clock::time_point now);
  // When the next one's time is up; none when nobody waits.
  [[nodiscard]] std::optional<net::Clock::time_point> next_deadline() const;
  [[nodiscard]] std::size_t size() const { return arrivals_.size(); }

 private:
  // Takes the connection out; the next one moves to its index.
  Arrival remove(std::size_t at);

  std::size_t capacity_;
  std::vector<Arrival> arrivals_;  // oldest first
  std::map<std::string, std::size_t, std::less<>> waiting_;  // by address
};

}  // namespace trovik
