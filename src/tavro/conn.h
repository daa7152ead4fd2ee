#pragma once
// The client side of the multiplexer's JSON-lines protocol. Each call opens a
// connection of its own, writes one request line, waits for the reply with the
// same id and closes; the event subscription keeps a connection open with the
// same framing. Every wait is a deadline on the socket itself, and a stop
// shuts the socket down, so a call never needs a thread of its own and a stop
// never waits for a call in flight.

#include "core/base/json.h"
#include "src/platform/io_error.h"
#include "src/platform/local_socket.h"
#include "src/tavro/error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace trovik {

using platform::IoError;
using platform::IoErrorKind;

// The longest reply or event line accepted, newline not counted; a longer one
// is a bad reply that ends the connection.
inline constexpr std::size_t kMaxTavroLine = std::size_t{64} << 20;

// One open connection to the multiplexer, owned by one thread.
class TavroConn {
 public:
  TavroConn() = default;
  TavroConn(platform::LocalStream pipe, std::chrono::milliseconds timeout, std::stop_token stop = {})
      : pipe(std::move(pipe)), timeout(timeout), stop(std::move(stop)) {}
  TavroConn(TavroConn&&) noexcept = default;
  TavroConn& operator=(TavroConn&&) noexcept = default;
  TavroConn(const TavroConn&) = delete;
  TavroConn& operator=(const TavroConn&) = delete;

  // Closes the socket now.
  void close() { pipe.close(); }

  platform::LocalStream pipe;
  // How long one read waits for a line, and one write for the peer to take it.
  std::chrono::milliseconds timeout{0};
  // Number of the next request id; 1 on a new connection.
  std::uint64_t next_id = 1;
  // A stop shuts the socket down under a read or write that waits.
  std::stop_token stop;
  // The longest line accepted (tests use short ones).
  std::size_t max_line = kMaxTavroLine;

 private:
  friend std::expected<std::optional<Json>, IoError> tavro_read_reply(TavroConn& conn);
  std::string buffer_;        // bytes read; those from begin_ on are not handed out yet
  std::size_t begin_ = 0;
  std::size_t scanned_ = 0;   // buffer_ up to here holds no newline after begin_
  bool ended_ = false;        // the peer closed its side
  std::optional<IoError> failed_;  // the connection cannot be read any more
};

// Opens the multiplexer's endpoint (the Unix socket at `socket_path`).
[[nodiscard]] std::expected<platform::LocalStream, IoError> connect_pipe(const std::filesystem::path& socket_path);

// The request line: {"id":..,"method":..,"params":..} compact, keys ascending,
// then "\n".
[[nodiscard]] std::string tavro_request_line(std::string_view id, std::string_view method, const Json& params);

// Writes one request with the id "trovik_{next_id}", advances next_id and
// returns the id. Waits at most conn.timeout for the peer to take the line.
[[nodiscard]] std::expected<std::string, IoError> tavro_send_request(TavroConn& conn, std::string_view method,
                                                                     const Json& params);

// The next line of the connection, waiting at most conn.timeout: the value of
// a JSON line, nothing for a line that is not JSON, or an error: "no answer
// yet" (timed_out), "tavro closed the socket" (unexpected_eof), "stream did
// not contain valid UTF-8" or "a reply line longer than 64 MiB" (past
// conn.max_line; invalid_data, which ends the connection), "stopped"
// (cancelled), or the system's error.
[[nodiscard]] std::expected<std::optional<Json>, IoError> tavro_read_reply(TavroConn& conn);

// One complete call: the reply's "result" (null when it has none), or the
// error: down "{} ({})" when the endpoint does not open (the I/O error's text,
// the socket path) or "tavro closed the socket"; timed_out "no answer yet" or
// "{}: no answer in {} s"; refused "{}: {}" with tavro's code and message;
// bad_reply; stopped. Logs the "tavro_call" developer event; traces "[tavro]"
// lines when debug_env().
[[nodiscard]] TavroResult<Json> tavro_request(const std::filesystem::path& socket_path, std::string_view method,
                                              const Json& params, std::uint64_t timeout_secs,
                                              std::stop_token stop = {});

// tavro_request with a finer time-out (tests use short ones). The "no answer
// in {} s" text gives the time-out in seconds, with a fraction when it has one.
[[nodiscard]] TavroResult<Json> tavro_request_within(const std::filesystem::path& socket_path, std::string_view method,
                                                     const Json& params, std::chrono::milliseconds timeout,
                                                     std::stop_token stop = {});

// True when TROVIK_DEBUG exists in the environment, whatever its value; read
// again at every use.
[[nodiscard]] bool debug_env();

}  // namespace trovik
