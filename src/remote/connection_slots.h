#pragma once
// The places for live phone connections, shared fairly between peer
// addresses as a server facing an open network shares them. A place is held
// while a connection is unfinished: its request still arriving or its answer
// still being written. While a place is free a newcomer takes it. When none
// is, the newcomer takes the place of the oldest connection of the address
// that holds the most; when the newcomer's own address is among those it is
// its own oldest, so that no address pushes out another's connection unless
// it holds fewer places. An address whose connections trickle their bytes or
// never read their answers therefore only ever pushes out its own, and one
// address never holds every place while another is waiting.
//
// A connection that has shown the phone's token is vouched for, and keeps its
// place against those that have not; one chosen to be pushed out whose bytes,
// received but not yet read by its thread, show it is vouched for then. A
// newcomer that has not shown it (yet) pushes out only connections not vouched
// for, while there are any: the rule above weighs addresses by those alone, but
// never lands on an address holding fewer places in all than the newcomer's, so
// that vouched connections do not let their address push out others'; when it
// finds nothing, the newcomer gets no place. A newcomer that has shown the
// token follows the rule over every place, preferring among equal holders one
// with a connection not vouched for, whose oldest such goes first. So a flood
// from more addresses than there are places, which pushes out connections
// oldest first, never pushes out a phone's once it has shown the token, and
// peers that have the token still share the places fairly with it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovik {

class ConnectionSlots {
 public:
  // `shows_token`, when given, tells whether the bytes a connection has
  // received but not yet read show the token; it must not wait.
  explicit ConnectionSlots(std::size_t capacity, std::function<bool(int fd)> shows_token = {})
      : capacity_(capacity), shows_token_(std::move(shows_token)) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // Whether a connection has shown the token.
  enum class Token : std::uint8_t { not_shown, shown };

  // A place for the connection on `fd` from the address `peer`. A connection
  // pushed out is shut down here, while its descriptor is surely open (its
  // thread closes it only after `release`), so that its waits end at once and
  // it leaves without an answer. None when there is no connection the
  // newcomer may push out (always with no places at all).
  [[nodiscard]] std::optional<std::uint64_t> take(std::string peer, int fd, Token token = Token::not_shown);
  // The connection has shown the token since it took its place.
  void vouch(std::uint64_t ticket);
  // The connection is done with its place. False when it was pushed out.
  bool release(std::uint64_t ticket);
  // Whether the connection still holds its place.
  [[nodiscard]] bool holds(std::uint64_t ticket) const;
  // Places held now.
  [[nodiscard]] std::size_t live() const { return live_.load(); }

 private:
  // The connections counted: those that may be pushed out (not vouched
  // for), or every one.
  enum class Pool : std::uint8_t { may_go, every };
  struct Entry {
    std::uint64_t ticket;
    std::string peer;
    int fd;
    bool vouched = false;
    [[nodiscard]] bool in(Pool pool) const { return pool == Pool::every || !vouched; }
  };
  // The entry whose place a newcomer from `peer` takes when it has shown the
  // token, and when it has not (none when it may push out nothing).
  [[nodiscard]] std::size_t pushed_out_by_a_holder(const std::string& peer) const;
  [[nodiscard]] std::optional<std::size_t> pushed_out_by_a_stranger(const std::string& peer) const;
  // The places `peer` holds among the pool.
  [[nodiscard]] std::size_t count(const std::string& peer, Pool pool) const;

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // oldest first
  std::uint64_t next_ = 0;
  std::size_t capacity_;
  std::function<bool(int fd)> shows_token_;
  std::atomic<std::size_t> live_{0};
};

// One connection's place, given back when dropped.
class SlotHold {
 public:
  SlotHold(ConnectionSlots& slots, std::uint64_t ticket) : slots_(&slots), ticket_(ticket) {}
  SlotHold(SlotHold&& other) noexcept : slots_(other.slots_), ticket_(other.ticket_) { other.slots_ = nullptr; }
  SlotHold& operator=(SlotHold&&) = delete;
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;
  ~SlotHold() { (void)release(); }

  // False when the place was already given back or pushed out.
  bool release() {
    ConnectionSlots* slots = std::exchange(slots_, nullptr);
    return slots && slots->release(ticket_);
  }
  [[nodiscard]] bool held() const { return slots_ && slots_->holds(ticket_); }
  void vouch() {
    if (slots_) slots_->vouch(ticket_);
  }

 private:
  ConnectionSlots* slots_;
  std::uint64_t ticket_;
};

}  // namespace trovik
