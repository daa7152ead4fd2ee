/*
 * Implements Connection as a WebSocket over plain TCP or TLS, with the stream type chosen by
 * make_connection. open() runs resolve, TCP connect, a verified TLS handshake for TLS, then the
 * WebSocket handshake; read() and write() then each carry one whole message. Failures become
 * messages naming the host or the cause. last_rx_ holds the last time anything arrived, and
 * abort() closes the socket.
 */
#include "src/link/link_connection.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace trovik {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

constexpr auto kAwait = asio::use_awaitable;

// Turns the common close and time-out codes into short sentences; any other code keeps its library
// message.
std::string describe(const error_code& ec) {
  if (ec == beast::error::timeout) return "timed out";
  if (ec == websocket::error::closed) return "closed by the relay";
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) return "the relay closed the connection";
  return ec.message();
}

// Why a read ended; a close from the relay's side is told apart, so that
// the session can name what the relay said before it.
ReadEnd read_end(const error_code& ec) {
  // Uses the same three codes that describe() treats as relay closes; everything else, time-outs
  // included, is other.
  const bool relay_closed =
      ec == websocket::error::closed || ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
  return {relay_closed ? ReadEnd::Kind::relay_closed : ReadEnd::Kind::other, describe(ec)};
}

std::string size_text(std::size_t bytes) {
  // 1048576 gives "1024 KiB"; 1000 gives "1000 bytes".
  if (bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

bool is_ip_literal(const std::string& host) {
  error_code ec;
  (void)asio::ip::make_address(host, ec);
  // Any string make_address accepts, IPv4 or IPv6, counts as a literal.
  return !ec;
}

template <class Stream>
class WsConnection final : public Connection, public std::enable_shared_from_this<WsConnection<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  WsConnection(asio::io_context& io, asio::ssl::context& tls, const LinkTimings& timings)
      : ws_(make_ws(io, tls)), resolver_(io), write_timer_(io), timings_(timings) {}

  asio::awaitable<LinkStep> open(RelayEndpoint endpoint) override {
    error_code ec;
    const auto found = co_await resolver_.async_resolve(endpoint.host, endpoint.port,
                                                        asio::redirect_error(kAwait, ec));
    if (ec) co_return std::unexpected(fmt::format("cannot find {}: {}", endpoint.host, describe(ec)));
    co_await beast::get_lowest_layer(ws_).async_connect(found, asio::redirect_error(kAwait, ec));
    if (ec) co_return std::unexpected(fmt::format("cannot connect to {}: {}", endpoint.host, describe(ec)));
    if constexpr (kTls) {
      LinkStep shaken = co_await tls_handshake(endpoint.host);
      if (!shaken) co_return shaken;
    }
    ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "trovik");
    }));
    // The cap is counted by read() instead: the stream's own check first
    // tries a closing handshake, which a relay that floods can hold up and
    // whose failure hides why the session ended.
    ws_.read_message_max(0);
    // Pings, pongs and closes also count as received, so a quiet relay that is still alive keeps
    // last_rx_ fresh.
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { last_rx_ = Clock::now(); });
    co_await ws_.async_handshake(endpoint.host_header, endpoint.target, asio::redirect_error(kAwait, ec));
    if (ec) {
      co_return std::unexpected(fmt::format("WebSocket handshake with {} failed: {}", endpoint.host, describe(ec)));
    }
    // Messages sent from now on go out as text frames.
    ws_.text(true);
    last_rx_ = Clock::now();
    co_return LinkStep{};
  }

  asio::awaitable<std::expected<RelayFrame, ReadEnd>> read() override {
    const std::size_t cap = timings_.max_frame;
    // One byte over the cap leaves room to tell a message that fits exactly from one that is too
    // big.
    beast::flat_buffer buffer(cap + 1);
    // Reads fragments until the message is complete, so each call returns one whole message.
    do {
      error_code ec;
      // Each read asks only for the room left, so the buffer never grows past cap + 1; with cap
      // 65536, a message of 65537 bytes or more stops here.
      co_await ws_.async_read_some(buffer, cap + 1 - buffer.size(), asio::redirect_error(kAwait, ec));
      if (ec) co_return std::unexpected(read_end(ec));
      if (buffer.size() > cap) {
        co_return std::unexpected(
            ReadEnd{ReadEnd::Kind::other, fmt::format("a message from the relay was over {}", size_text(cap))});
      }
    } while (!ws_.is_message_done());
    last_rx_ = Clock::now();
    // got_text() tells whether the message came as text or binary.
    co_return RelayFrame{beast::buffers_to_string(buffer.data()), ws_.got_text()};
  }

  asio::awaitable<LinkStep> write(std::string text) override {
    // A relay that stops taking data drops the session instead of holding
    // the loop. The limit is a timer of the write's own: one set on the
    // stream would also bind the read that runs beside every write.
    struct Race {
      bool written = false;
      bool expired = false;
    };
    // Race is shared with the timer's handler, which may run after this coroutine has moved on.
    auto race = std::make_shared<Race>();
    write_timer_.expires_after(std::chrono::duration_cast<Clock::duration>(timings_.write_timeout));
    // The handler holds only a weak pointer, so a pending timer does not keep the connection
    // alive.
    write_timer_.async_wait([weak = this->weak_from_this(), race](const error_code& ec) {
      // A time-out already queued when the write ended changes nothing.
      if (ec || race->written) return;
      race->expired = true;
      // abort() closes the socket, which makes the pending write fail.
      if (auto self = weak.lock()) self->abort();
    });
    error_code ec;
    co_await ws_.async_write(asio::buffer(text), asio::redirect_error(kAwait, ec));
    race->written = true;
    // After cancel, a handler that has not run yet gets an error and returns without aborting.
    write_timer_.cancel();
    // expired is checked before ec, so a write cut short by the time-out reports "timed out" and
    // not the error from the closed socket.
    if (race->expired) co_return std::unexpected(std::string("timed out"));
    if (ec) co_return std::unexpected(describe(ec));
    co_return LinkStep{};
  }

  void abort() override {
    // Cancels a resolve in progress and closes the socket, which ends any pending connect,
    // handshake, read or write with an error.
    resolver_.cancel();
    beast::get_lowest_layer(ws_).close();
  }

  Clock::time_point last_rx() const override { return last_rx_; }

 private:
  static websocket::stream<Stream> make_ws(asio::io_context& io, asio::ssl::context& tls) {
    if constexpr (kTls) {
      return websocket::stream<Stream>(io, tls);
    } else {
      (void)tls;
      return websocket::stream<Stream>(io);
    }
  }

  // Server name indication for names, and the certificate must name the
  // host (a name, or an address for an address).
  asio::awaitable<LinkStep> tls_handshake(const std::string& host) {
    SSL* ssl = ws_.next_layer().native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // An address is checked against the certificate's IP entries and gets no SNI, since SNI
    // carries only names; a name is sent as SNI and checked against the certificate's host names.
    const bool named = is_ip_literal(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                           : SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                                                 X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1;
    if (!named) co_return std::unexpected(fmt::format("cannot check the certificate of {}", host));
    // With peer verification on, the handshake fails when the certificate does not verify.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    error_code ec;
    co_await ws_.next_layer().async_handshake(asio::ssl::stream_base::client, asio::redirect_error(kAwait, ec));
    if (!ec) co_return LinkStep{};
    // After a failed handshake, the verify result separates a rejected certificate from other
    // failures.
    const long verified = SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) {
      co_return std::unexpected(fmt::format("the certificate of {} was not accepted: {}", host,
                                            X509_verify_cert_error_string(verified)));
    }
    co_return std::unexpected(fmt::format("TLS handshake with {} failed: {}", host, describe(ec)));
  }

  websocket::stream<Stream> ws_;
  asio::ip::tcp::resolver resolver_;
  asio::steady_timer write_timer_;
  LinkTimings timings_;
  Clock::time_point last_rx_ = Clock::now();
};

}  // namespace

std::shared_ptr<Connection> make_connection(asio::io_context& io, asio::ssl::context& tls, bool use_tls,
                                            const LinkTimings& timings) {
  if (use_tls) return std::make_shared<WsConnection<beast::ssl_stream<beast::tcp_stream>>>(io, tls, timings);
  return std::make_shared<WsConnection<beast::tcp_stream>>(io, tls, timings);
}

}  // namespace trovik
