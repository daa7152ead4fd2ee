#pragma once
// The phone server's side of TCP: binding a listener from an "address:port"
// text, the local address a phone can reach, and the waits of a connection,
// which end at a deadline or when the server's stop signal fires, with the
// texts the server logs. The sockets themselves are the platform's.

#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "src/platform/tcp.h"
#include "src/platform/wait.h"

namespace trovik::net {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;
using Listener = platform::TcpListener;
using platform::StopSignal;
using platform::WaitResult;
using platform::Watch;
using platform::kReadable;
// Waits until one of several descriptors is ready, the deadline passes or the stop fires.
using platform::wait_any;
// Waits until `fd` has `events` (platform::kReadable / kWritable), the wait is over or the stop fires.
using platform::wait_for;
// A new connection; the system's error for a failed accept.
using platform::accept_connection;
// Who a connection comes from: its IPv4 address, or its IPv6 /64.
using platform::peer_network;
// What a connection has already received, left in place for its reader.
using platform::peek_now;
// Whether a connection has bytes to read, none yet, or has ended.
using platform::Received;
using platform::received_now;

// Resolves "host:port" (a literal address or a name; "[v6]:port") and binds a
// listener to the first address that takes it.
[[nodiscard]] std::expected<Listener, std::string> bind_listener(std::string_view bind_text);

// An IPv4 address of this machine that a phone can reach: the local end of a
// UDP route toward the tailnet's name server, else toward a public one (no
// packet is sent), else "127.0.0.1".
[[nodiscard]] std::string reachable_address();

// The host of the phone URL for a listener bound to `bound`: that address,
// so that the link points where the server listens; `every_host` when the
// listener takes every address (0.0.0.0, [::]).
[[nodiscard]] std::string phone_url_host(const platform::SocketAddress& bound, std::string_view every_host);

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
using platform::finish_and_drain;

}  // namespace trovik::net
