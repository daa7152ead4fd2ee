#include "src/tavro/conn.h"

#include "core/base/utf8.h"

#include <fmt/format.h>

#include <stop_token>
#include <string_view>
#include <utility>

namespace trovik {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 64 * 1024;

IoError closed_error() { return {IoErrorKind::unexpected_eof, "tavro closed the socket"}; }
IoError stopped_error() { return {IoErrorKind::cancelled, "stopped"}; }

IoError too_long_error(std::size_t max_line) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  if (max_line % kMiB == 0) return {IoErrorKind::invalid_data, fmt::format("a reply line longer than {} MiB", max_line / kMiB)};
  return {IoErrorKind::invalid_data, fmt::format("a reply line longer than {} bytes", max_line)};
}

// While alive, a stop shuts the connection's socket down, which ends any wait
// on it at once. The socket stays open until the connection closes it, so the
// shutdown never meets a reused descriptor.
struct ShutdownSocket {
  const platform::LocalStream* pipe;
  void operator()() const { pipe->shutdown(); }
};

class ShutdownOnStop {
 public:
  explicit ShutdownOnStop(const TavroConn& conn) : callback_(conn.stop, ShutdownSocket{&conn.pipe}) {}

 private:
  std::stop_callback<ShutdownSocket> callback_;
};

}  // namespace

std::expected<platform::LocalStream, IoError> connect_pipe(const std::filesystem::path& socket_path) {
  // A Unix socket has no busy state to wait out: a listener queues the
  // connection or refuses it at once.
  return platform::LocalStream::connect(socket_path);
}

std::string tavro_request_line(std::string_view id, std::string_view method, const Json& params) {
  Json request = Json::object();
  request["id"] = std::string(id);
  request["method"] = std::string(method);
  request["params"] = params;
  std::string line = dump_json(request);
  line.push_back('\n');
  return line;
}

std::expected<std::string, IoError> tavro_send_request(TavroConn& conn, std::string_view method,
                                                       const Json& params) {
  std::string id = "trovik_" + std::to_string(conn.next_id);
  conn.next_id += 1;
  if (!conn.pipe.valid()) return std::unexpected(closed_error());
  const ShutdownOnStop guard(conn);
  auto written = conn.pipe.write_all_until(tavro_request_line(id, method, params), Clock::now() + conn.timeout);
  if (conn.stop.stop_requested()) return std::unexpected(stopped_error());
  if (!written) return std::unexpected(written.error());
  return id;
}

std::expected<std::optional<Json>, IoError> tavro_read_reply(TavroConn& conn) {
  if (conn.failed_) return std::unexpected(*conn.failed_);
  const auto fail = [&conn](IoError error) -> std::unexpected<IoError> {
    conn.failed_ = error;
    std::string().swap(conn.buffer_);
    return std::unexpected(std::move(error));
  };
  if (!conn.pipe.valid()) return fail(closed_error());

  const auto deadline = Clock::now() + conn.timeout;
  const ShutdownOnStop guard(conn);
  std::size_t newline = std::string::npos;
  for (;;) {
    if (conn.stop.stop_requested()) return fail(stopped_error());
    newline = conn.buffer_.find('\n', conn.scanned_);
    if (newline != std::string::npos) break;
    conn.scanned_ = conn.buffer_.size();
    if (conn.buffer_.size() - conn.begin_ > conn.max_line) return fail(too_long_error(conn.max_line));
    if (conn.ended_) break;
    // Only the unfinished line is left before begin_'s bytes are dropped.
    conn.buffer_.erase(0, conn.begin_);
    conn.scanned_ -= conn.begin_;
    conn.begin_ = 0;
    const std::size_t had = conn.buffer_.size();
    conn.buffer_.resize(had + kReadChunk);
    auto n = conn.pipe.read_some_until(conn.buffer_.data() + had, kReadChunk, deadline);
    conn.buffer_.resize(had + (n ? *n : 0));
    if (conn.stop.stop_requested()) return fail(stopped_error());
    if (!n) {
      if (n.error().kind == IoErrorKind::timed_out) {
        return std::unexpected(IoError{IoErrorKind::timed_out, "no answer yet"});
      }
      return fail(n.error());
    }
    if (*n == 0) conn.ended_ = true;
  }

  // A line with its newline; at the end of the stream, a last line without one.
  const std::size_t end = newline == std::string::npos ? conn.buffer_.size() : newline + 1;
  if (end == conn.begin_) return fail(closed_error());
  const std::size_t content = (newline == std::string::npos ? end : newline) - conn.begin_;
  if (content > conn.max_line) return fail(too_long_error(conn.max_line));
  const std::string_view line(conn.buffer_.data() + conn.begin_, end - conn.begin_);
  conn.begin_ = end;
  conn.scanned_ = end;
  if (!is_valid_utf8(line)) return fail({IoErrorKind::invalid_data, "stream did not contain valid UTF-8"});
  return parse_json(line);
}

}  // namespace trovik
