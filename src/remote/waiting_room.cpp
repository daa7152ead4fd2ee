/*
 * A bounded, oldest-first list of accepted connections waiting for their first bytes, with a count
 * per address kept in step with it. `remove` is the one place an arrival leaves, and it keeps the
 * counts right. `admit` pushes one out when the room overflows. The caller passes the vector
 * filled by `watch` to its wait and then to `take_ready`, so indices line up. `close_expired` and
 * `next_deadline` drive the timeouts.
 */
#include "src/remote/waiting_room.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace trovik {

namespace {

// Descriptors kept free beside the room, besides those open already.
constexpr std::size_t kDescriptorsBesideTheRoom = 4 * kMaxPhoneConnections;

}  // namespace

// With limit 1024 and 20 open, kept is 148 and left is 876, clamped to 256. With limit 256 and 100
// open, left is 28. With limit 100, left is 0, raised to 16.
std::size_t waiting_room_capacity(std::size_t limit, std::size_t open) {
  const std::size_t kept = open + kDescriptorsBesideTheRoom;
  const std::size_t left = limit > kept ? limit - kept : 0;
  return std::clamp(left, kMinWaitingConnections, kMaxWaitingConnections);
}

Arrival WaitingRoom::remove(std::size_t at) {
  Arrival gone = std::move(arrivals_[at]);
  arrivals_.erase(arrivals_.begin() + static_cast<std::ptrdiff_t>(at));
  // An address whose count reaches zero is erased, so the map holds only addresses still waiting.
  if (const auto found = waiting_.find(gone.peer); found != waiting_.end() && --found->second == 0) {
    waiting_.erase(found);
  }
  return gone;
}

void WaitingRoom::admit(Arrival arrival) {
  // A zero-capacity room admits nobody. A connection already at its end is dropped here without
  // being counted.
  if (capacity_ == 0 || net::received_now(arrival.socket.get()) == net::Received::end) return;
  ++waiting_[arrival.peer];
  arrivals_.push_back(std::move(arrival));
  // The newcomer is counted before the choice. For example, with A holding 3 and B holding 1, A's
  // oldest goes. When every address holds 1, the oldest arrival overall goes, which may be the
  // newcomer only if the room held none.
  if (arrivals_.size() <= capacity_) return;
  const std::size_t most =
      std::ranges::max_element(waiting_, {}, [](const auto& address) { return address.second; })->second;
  const auto out = std::ranges::find_if(arrivals_, [&](const Arrival& a) { return waiting_.at(a.peer) == most; });
  (void)remove(static_cast<std::size_t>(out - arrivals_.begin()));
}

void WaitingRoom::watch(std::vector<net::Watch>& into) const {
  // The order matches `arrivals_`, which `take_ready` relies on to map a watch index to its
  // arrival.
  for (const Arrival& a : arrivals_) into.push_back({a.socket.get(), net::kReadable});
}

std::vector<Arrival> WaitingRoom::take_ready(std::span<const net::Watch> watched) {
  std::vector<Arrival> ready;
  // From the newest back, so that taking one out leaves the indices still to look at in place.
  for (std::size_t i = std::min(watched.size(), arrivals_.size()); i-- > 0;) {
    if (watched[i].ready) ready.push_back(remove(i));
  }
  // Reversing restores oldest-first order after the backward walk.
  std::ranges::reverse(ready);
  return ready;
}

void WaitingRoom::close_expired(net::Clock::time_point now) {
  // Walks backward for the same reason as `take_ready`.
  for (std::size_t i = arrivals_.size(); i-- > 0;) {
    if (arrivals_[i].deadline <= now) (void)remove(i);
  }
}

std::optional<net::Clock::time_point> WaitingRoom::next_deadline() const {
  if (arrivals_.empty()) return std::nullopt;
  // Deadlines are not assumed sorted, so all arrivals are scanned.
  return std::ranges::min_element(arrivals_, {}, &Arrival::deadline)->deadline;
}

}  // namespace trovik
