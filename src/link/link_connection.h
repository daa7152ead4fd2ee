#pragma once
// One WebSocket connection to the relay, plain or over TLS, for the link
// loop. Internal to the link. All calls run on the loop's thread.

#include <utility>  // before Asio (GCC 12)

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "src/link/link_timings.h"
#include "src/link/relay_address.h"

namespace trovik {

// Success, or what went wrong.
using LinkStep = std::expected<void, std::string>;

struct RelayFrame {
  std::string data;
  bool text = true;
};

// Why reading stopped: closed, failed, aborted, or a message over the cap.
struct ReadEnd {
  // Whether the relay closed the connection itself (a WebSocket close, or
  // the TCP or TLS connection closed), for what the session adds to the why.
  enum class Kind : std::uint8_t { relay_closed, other };
  Kind kind = Kind::other;
  std::string why;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Name resolution, TCP, TLS with the host name checked, and the WebSocket
  // handshake.
  virtual boost::asio::awaitable<LinkStep> open(RelayEndpoint endpoint) = 0;
  // The next data frame; control frames are answered inside.
  virtual boost::asio::awaitable<std::expected<RelayFrame, ReadEnd>> read() = 0;
  // One text frame.
  virtual boost::asio::awaitable<LinkStep> write(std::string text) = 0;
  // Closes the socket: every operation in flight ends at once.
  virtual void abort() = 0;
  // When the last frame of any kind arrived (or the connection opened).
  [[nodiscard]] virtual std::chrono::steady_clock::time_point last_rx() const = 0;
};

[[nodiscard]] std::shared_ptr<Connection> make_connection(boost::asio::io_context& io,
                                                          boost::asio::ssl::context& tls, bool use_tls,
                                                          const LinkTimings& timings);

}  // namespace trovik
