#pragma once
// The client side of the multiplexer's JSON-lines protocol. Each call opens a
// connection of its own, writes one request line, waits for the reply with the
// same id on a reader thread of its own and closes. The event subscription
// keeps a connection open with the same framing.

#include "core/base/json.h"
#include "src/base/channel.h"
#include "src/platform/io_error.h"
#include "src/platform/local_socket.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace trovik {

using platform::IoError;
using platform::IoErrorKind;

// One item from the reply reader: a line exactly as read (with its newline
// when it has one; the empty text when the stream ended), or an I/O error.
using ReplyItem = std::expected<std::string, IoError>;

// One open connection to the multiplexer, owned by one thread.
//
// The pipe passes to the reply reader at the first read. Destroying (or
// reassigning) the connection shuts the socket down and joins the reader, so a
// silent multiplexer never leaves a blocked thread or an open socket behind.
class TavroConn {
 public:
  TavroConn() = default;
  TavroConn(platform::LocalStream pipe, std::chrono::milliseconds timeout)
      : pipe(std::move(pipe)), timeout(timeout) {}
  TavroConn(TavroConn&& o) noexcept;
  TavroConn& operator=(TavroConn&& o) noexcept;
  TavroConn(const TavroConn&) = delete;
  TavroConn& operator=(const TavroConn&) = delete;
  ~TavroConn() { close(); }

  // Releases everything now: closes the pipe, or shuts the socket down under
  // the reader and joins it, and drops the reply channel.
  void close();

  // The open endpoint; present until the reply reader takes it over.
  std::optional<platform::LocalStream> pipe;
  // Absent until the first read; then fed by read_tavro_replies.
  std::optional<Receiver<ReplyItem>> replies;
  // How long one read waits for a line.
  std::chrono::milliseconds timeout{0};
  // Number of the next request id; 1 on a new connection.
  std::uint64_t next_id = 1;

 private:
  friend std::expected<std::optional<Json>, IoError> tavro_read_reply(TavroConn& conn);
  // A second handle on the reader's socket, kept only to shut it down.
  std::optional<platform::LocalStream> reader_guard_;
  std::thread reader_;
};

// Opens the multiplexer's endpoint (the Unix socket at `socket_path`); also the
// reachability probe: the multiplexer counts as running when this succeeds.
[[nodiscard]] std::expected<platform::LocalStream, IoError> connect_pipe(const std::filesystem::path& socket_path);

// The request line: {"id":..,"method":..,"params":..} compact, keys ascending,
// then "\n".
[[nodiscard]] std::string tavro_request_line(std::string_view id, std::string_view method, const Json& params);

// Writes one request with the id "trovik_{next_id}", advances next_id and
// returns the id. Fails with "send after reading started" once the reader
// holds the pipe.
[[nodiscard]] std::expected<std::string, IoError> tavro_send_request(TavroConn& conn, std::string_view method,
                                                                     const Json& params);

// The next line of the connection, waiting at most conn.timeout: the value of
// a JSON line, nothing for a line that is not JSON, or an error: "no answer
// yet" (timed_out), "tavro closed the socket" (unexpected_eof), the reader's
// own error. Starts the reader thread on the first call.
[[nodiscard]] std::expected<std::optional<Json>, IoError> tavro_read_reply(TavroConn& conn);

// Body of the reply reader thread: reads lines (8,192-byte buffer) and sends
// them until the end of the stream, an error ("stream did not contain valid
// UTF-8" included) or a gone receiver; then closes the pipe.
void read_tavro_replies(platform::LocalStream pipe, Sender<ReplyItem> replies);

// One complete call with a time-out in whole seconds: the reply's "result"
// (null when it has none), or the error text ("{} ({})" when the endpoint
// does not open, "no answer yet", "tavro closed the socket", "{}: no answer in
// {} s", "{}: {}" for an error reply with code and message, ...). Logs the
// "tavro_call" developer event; traces "[tavro]" lines when debug_env().
[[nodiscard]] std::expected<Json, std::string> tavro_request(const std::filesystem::path& socket_path,
                                                             std::string_view method, const Json& params,
                                                             std::uint64_t timeout_secs);

// tavro_request with a finer time-out (tests use short ones). The "no answer
// in {} s" text gives the time-out in seconds, with a fraction when it has one.
[[nodiscard]] std::expected<Json, std::string> tavro_request_within(const std::filesystem::path& socket_path,
                                                                    std::string_view method, const Json& params,
                                                                    std::chrono::milliseconds timeout);

// True when TROVIK_DEBUG exists in the environment, whatever its value; read
// again at every use.
[[nodiscard]] bool debug_env();

}  // namespace trovik
