#pragma once
// Connections accepted before their first bytes have come. A browser may open
// a connection well ahead of its request, and a busy phone may be slow to send
// it: such a connection is weighed only once it has spoken (ConnectionSlots),
// with what its bytes show. Until then it takes no place, pushes out nobody
// and has no thread: the accept thread watches it. It is closed when the
// request's time is up, and at once when it ends before its first byte.
//
// The room is bounded; when it is full, the one to go is the oldest of the
// address with the most connections waiting, so that a flood of silent
// connections from fewer addresses than the room holds never pushes out a
// phone's single one. From as many addresses as it holds or more, each with
// one waiting, the oldest goes, whoever it is: a phone slow to send its
// request can then be pushed out. That is accepted: a peer that speaks from
// hundreds of addresses of the phone's network can read the token off it.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/remote/net.h"
#include "src/remote/phone_server.h"

namespace trovik {

// A room never holds fewer, however low the open-file limit: most phones'
// connections come before their requests.
inline constexpr std::size_t kMinWaitingConnections = 16;

// How many connections may wait when the process may open `limit`
// descriptors and has `open` open: kMaxWaitingConnections where the limit
// allows, else what it leaves beside the 32 places, as many answered
// connections draining, as many pushed out whose threads have yet to close
// them and as many again for the rest of the program, so that a full room
// turns connections away as it says rather than the accept failing.
[[nodiscard]] std::size_t waiting_room_capacity(std::size_t limit, std::size_t open);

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
  // address with the most waiting, the newcomer counted, is closed first. One
  // that has already ended is closed at once and pushes out nobody.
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
