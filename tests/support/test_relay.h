#pragma once
// A test relay: plays the relay's side of the desktop protocol on 127.0.0.1,
// over plain WebSocket or over TLS with a certificate the test made. It
// records every connection and every frame the desktop sends, answers
// {"t":"ping"} with {"t":"pong"} unless told to stay silent, and lets a test
// refuse or stall connections, delay its handshake answer or its frames, stop
// reading, send its own (commands, errors, garbage, oversized frames), replay
// the last one, flood a connection, tamper with a sealed payload, and drop the
// connection, at once or after a last frame. All members are thread-safe;
// every wait is bounded. Everything stops when the object is destroyed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::testing {

using RelayClock = std::chrono::steady_clock;

struct RelayTls {
  std::string chain_pem;
  std::string key_pem;
};

// How the relay treats a new TCP connection.
enum class RelayAccept {
  serve,   // the handshakes, then the protocol
  refuse,  // closed right after the TCP accept
  stall,   // held open without a single byte: the handshake never ends
};

// How the relay ends a connection of its own accord.
enum class RelayClose {
  cut,    // the TCP connection closes, without a WebSocket close
  close,  // a WebSocket close frame first, then the TCP connection
};

struct RelayConnection {
  std::size_t id = 0;  // 1 for the first served connection, and so on
  std::string target;  // the WebSocket request's path and query
  bool open = true;
};

struct RelayReceived {
  std::size_t connection = 0;
  std::string data;
  bool text = true;
  RelayClock::time_point at;
};

class TestRelay {
 public:
  // Binds 127.0.0.1 on a free port and serves at once; throws
  // std::runtime_error when it cannot.
  explicit TestRelay(std::optional<RelayTls> tls = std::nullopt);
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  // "http://127.0.0.1:{port}", or "https://..." with TLS.
  [[nodiscard]] std::string address() const;
  [[nodiscard]] std::uint16_t port() const;

  void set_accept(RelayAccept how);
  void set_answer_pings(bool answer);            // on at first
  void set_delay(std::chrono::milliseconds d);  // before every frame the relay sends
  // Between reading the WebSocket upgrade and answering it, as a relay
  // across the internet would.
  void set_handshake_delay(std::chrono::milliseconds d);
  // Stops reading the desktop's frames (its sends then back up), or reads again.
  void set_reading(bool read);

  // To the newest open connection, waiting a little for one; false when
  // none is open.
  bool send(std::string text);
  bool send_binary(std::string bytes);
  bool replay_last();  // the last text the test sent, once more
  // Writes the text to the newest open connection over and over, each time
  // as soon as the last one is written, until that connection ends; false
  // when none is open.
  bool flood(std::string text);
  [[nodiscard]] std::size_t flooded() const;  // frames written by floods so far
  bool drop();         // closes the newest open connection
  // Sends the text to the newest open connection and ends that connection as
  // soon as the text is written, as a relay does after its error; false when
  // none is open.
  bool send_and_close(std::string text, RelayClose how);

  // The message with one bit of its sealed "ct" payload flipped.
  [[nodiscard]] static std::string tamper(std::string_view message);

  [[nodiscard]] std::vector<RelayConnection> connections() const;
  [[nodiscard]] std::vector<RelayReceived> received() const;
  [[nodiscard]] std::vector<RelayClock::time_point> accepts() const;  // every TCP accept

  // Waits until the check holds (checked after every recorded change);
  // false on time-out.
  bool wait_until(const std::function<bool(const TestRelay&)>& check, std::chrono::milliseconds timeout) const;
  // The first received text frame at index `from` or later that passes the
  // check (or any when none is given).
  [[nodiscard]] std::optional<RelayReceived> wait_for_text(
      std::chrono::milliseconds timeout, const std::function<bool(const RelayReceived&)>& check = {},
      std::size_t from = 0) const;
  bool wait_for_connections(std::size_t n, std::chrono::milliseconds timeout) const;
  // Waits until no served connection is open.
  bool wait_for_no_open(std::chrono::milliseconds timeout) const;

 private:
  bool send_text(std::string text, std::optional<RelayClose> then);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovik::testing
