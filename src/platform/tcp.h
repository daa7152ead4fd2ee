#pragma once
// TCP on the system's sockets: a listener bound from a host and a port, the
// local address a route would use, and the I/O of a served connection, whose
// every wait ends at a deadline or when a stop signal fires. A write to a
// closed peer never raises SIGPIPE.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/platform/fd.h"
#include "src/platform/io_error.h"
#include "src/platform/wait.h"

namespace trovik::platform {

// What a bound address stands for: one address of the machine, every one
// (0.0.0.0, [::]), or an address of another family.
enum class AddressKind : std::uint8_t { unknown, one, every };

// The address a socket is bound to.
class SocketAddress {
 public:
  SocketAddress() = default;
  // `host` as a URL names it: "1.2.3.4", "[::1]".
  SocketAddress(std::string host, std::uint16_t port, AddressKind kind)
      : host_(std::move(host)), text_(host_ + ":" + std::to_string(port)), port_(port), kind_(kind) {}

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // "1.2.3.4", "[::1]"; "?" for an address of another family.
  [[nodiscard]] const std::string& host() const { return host_; }
  // "1.2.3.4:80", "[::1]:80"; "?" for an address of another family.
  [[nodiscard]] const std::string& to_string() const { return text_; }
  [[nodiscard]] AddressKind kind() const { return kind_; }

 private:
  std::string host_ = "?";
  std::string text_ = "?";
  std::uint16_t port_ = 0;
  AddressKind kind_ = AddressKind::unknown;
};

struct TcpListener {
  UniqueFd fd;
  SocketAddress bound;
};

// Resolves `host` (a literal address or a name; "" for any) with the decimal
// `port` and listens on the first address that takes it; the listener does
// not block (an accept without a connection waiting fails). Errors: not_found
// with "could not resolve to any addresses", or the system's error for the
// last address tried.
[[nodiscard]] std::expected<TcpListener, IoError> listen_tcp(const std::string& host, const std::string& port);

// The IPv4 address of this machine that a route toward `ipv4`:`port` leaves
// from. A UDP socket is connected, which only picks the route: no packet is
// sent. None when there is no such route.
[[nodiscard]] std::optional<std::string> local_ipv4_toward(const std::string& ipv4, std::uint16_t port);

// The next connection on a listener (close-on-exec). Interrupted accepts are
// repeated.
[[nodiscard]] std::expected<UniqueFd, IoError> accept_connection(int listener);

// Who a connection's peer is, as a server facing an open network counts
// peers: its IPv4 address ("127.0.0.2"), also when it reaches a dual-stack
// listener; for IPv6, the /64 its address lies in ("2001:db8:1:2::/64"), all
// of which one host commands. Empty when the system does not tell.
[[nodiscard]] std::string peer_network(int fd);

// Copies what has already been received, without taking it from the stream
// and without waiting; 0 when nothing has come yet (or on an error).
[[nodiscard]] std::size_t peek_now(int fd, std::span<char> into);

// What a connection has received and not yet read, seen without taking it
// and without waiting.
enum class Received : std::uint8_t {
  nothing_yet,
  bytes,
  end,  // nothing left to read, and the peer ended or reset the connection
};
[[nodiscard]] Received received_now(int fd);

// One receive of at most `into.size()` bytes; 0 means the stream ended (a
// reset by the peer counts as an end). Fails with timed_out when nothing came
// before `deadline` and with cancelled when `stop` fired.
[[nodiscard]] std::expected<std::size_t, IoError> receive_until(int fd, std::span<char> into, Deadline deadline,
                                                                const StopSignal& stop);

// Sends every byte of the pieces in order (gathered, without copying them
// into one buffer), failing with timed_out at the deadline and with
// cancelled when `stop` fired.
[[nodiscard]] std::expected<void, IoError> send_all_until(int fd, std::span<const std::string_view> pieces,
                                                          Deadline deadline, const StopSignal& stop);

// Ends the writing side, then reads and drops what the peer still sends (at
// most `limit` bytes, until `deadline`), so that closing does not reset the
// connection before the peer has read what was sent.
void finish_and_drain(int fd, std::size_t limit, Deadline deadline, const StopSignal& stop);

}  // namespace trovik::platform
