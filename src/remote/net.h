#pragma once
// The TCP side of the phone server on POSIX sockets: binding a listener from
// an "address:port" text, the local address a phone can reach, and waits that
// end at a deadline or when the server's stop signal fires.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include "src/platform/local_socket.h"

namespace trovik::net {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  [[nodiscard]] std::uint16_t port() const;
  // "1.2.3.4:80", "[::1]:80".
  [[nodiscard]] std::string to_string() const;
};

struct Listener {
  UniqueFd fd;
  SocketAddress bound;
};

// Resolves "host:port" (a literal address or a name; "[v6]:port") and binds a
// listener to the first address that takes it.
[[nodiscard]] std::expected<Listener, std::string> bind_listener(std::string_view bind_text);

// An IPv4 address of this machine that a phone can reach: the local end of a
// UDP route toward the tailnet's name server, else toward a public one (no
// packet is sent), else "127.0.0.1".
[[nodiscard]] std::string reachable_address();

// A pipe whose read end turns readable for good once it is fired: every wait
// below also ends then.
class StopSignal {
 public:
  StopSignal();
  void fire();
  [[nodiscard]] int fd() const { return read_.get(); }
  [[nodiscard]] bool fired() const;

 private:
  UniqueFd read_, write_;
};

enum class WaitResult : std::uint8_t { ready, timed_out, stopped };

// Waits until `fd` has `events` (POLLIN / POLLOUT), the wait is over or the stop fires.
[[nodiscard]] WaitResult wait_for(int fd, short events, std::chrono::milliseconds wait, const StopSignal& stop);

// A new connection; an error text for a failed accept.
[[nodiscard]] std::expected<UniqueFd, std::string> accept_connection(int listener);

// One receive waiting at most until `deadline` and at most `max_wait`.
[[nodiscard]] std::expected<std::size_t, std::string> recv_until(int fd, std::span<char> into, Clock::time_point deadline,
                                                                 std::chrono::milliseconds max_wait,
                                                                 const StopSignal& stop);

// Sends every byte of the pieces in order, giving up at the deadline.
[[nodiscard]] std::expected<void, std::string> send_all(int fd, std::span<const std::string_view> pieces,
                                                        Clock::time_point deadline, const StopSignal& stop);

// Ends the writing side, then reads and drops what the peer still sends (at
// most `limit` bytes, until `deadline`), so that closing does not reset the
// connection before the peer has read the answer.
void finish_and_drain(int fd, std::size_t limit, Clock::time_point deadline, const StopSignal& stop);

}  // namespace trovik::net
