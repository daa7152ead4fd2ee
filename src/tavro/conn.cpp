#include "src/tavro/conn.h"

#include "core/base/utf8.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace trovik {

namespace {

constexpr std::size_t kReadBuffer = 8192;

IoError closed_error() { return {IoErrorKind::unexpected_eof, "tavro closed the socket"}; }

}  // namespace

TavroConn::TavroConn(TavroConn&& o) noexcept
    : pipe(std::exchange(o.pipe, std::nullopt)),
      replies(std::exchange(o.replies, std::nullopt)),
      timeout(o.timeout),
      next_id(o.next_id),
      reader_guard_(std::exchange(o.reader_guard_, std::nullopt)),
      reader_(std::move(o.reader_)) {}

TavroConn& TavroConn::operator=(TavroConn&& o) noexcept {
  if (this == &o) return *this;
  close();
  pipe = std::exchange(o.pipe, std::nullopt);
  replies = std::exchange(o.replies, std::nullopt);
  timeout = o.timeout;
  next_id = o.next_id;
  reader_guard_ = std::exchange(o.reader_guard_, std::nullopt);
  reader_ = std::move(o.reader_);
  return *this;
}

void TavroConn::close() {
  pipe.reset();
  // Dropping the receiver makes the reader stop at its next line; shutting
  // the socket down wakes a reader that waits inside a read on a silent peer.
  replies.reset();
  if (reader_guard_) reader_guard_->shutdown();
  if (reader_.joinable()) reader_.join();
  reader_guard_.reset();
}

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
  if (!conn.pipe) return std::unexpected(IoError{IoErrorKind::other, "send after reading started"});
  std::string id = "trovik_" + std::to_string(conn.next_id);
  conn.next_id += 1;
  if (auto written = conn.pipe->write_all(tavro_request_line(id, method, params)); !written)
    return std::unexpected(written.error());
  return id;
}

void read_tavro_replies(platform::LocalStream pipe, Sender<ReplyItem> replies) {
  std::vector<char> buffer(kReadBuffer);
  std::size_t begin = 0;
  std::size_t end = 0;
  for (;;) {
    std::string line;
    bool at_end = false;
    std::optional<IoError> failure;
    // One line: bytes up to and including the next newline, or up to the end.
    for (;;) {
      if (begin == end) {
        auto n = pipe.read_some(buffer.data(), buffer.size());
        if (!n) {
          failure = n.error();
          break;
        }
        if (*n == 0) {
          at_end = true;
          break;
        }
        begin = 0;
        end = *n;
      }
      const char* first = buffer.data() + begin;
      const char* last = buffer.data() + end;
      const char* newline = std::find(first, last, '\n');
      const bool found = newline != last;
      const char* stop = found ? newline + 1 : last;
      line.append(first, stop);
      begin = static_cast<std::size_t>(stop - buffer.data());
      if (found) break;
    }
    if (failure) {
      (void)replies.send(std::unexpected(std::move(*failure)));
      break;
    }
    if (!is_valid_utf8(line)) {
      (void)replies.send(std::unexpected(IoError{IoErrorKind::invalid_data, "stream did not contain valid UTF-8"}));
      break;
    }
    // At the end a partial line goes out first; the empty text follows on the
    // next round and ends the reader.
    const bool stream_over = at_end && line.empty();
    if (!replies.send(std::move(line))) break;
    if (stream_over) break;
  }
  // The pipe closes here, as the last holder lets it go.
}

std::expected<std::optional<Json>, IoError> tavro_read_reply(TavroConn& conn) {
  if (!conn.replies) {
    auto [tx, rx] = make_channel<ReplyItem>();
    if (conn.pipe) {
      auto guard = conn.pipe->try_clone();
      if (!guard) return std::unexpected(guard.error());
      conn.reader_guard_ = std::move(*guard);
      platform::LocalStream pipe = std::move(*conn.pipe);
      conn.pipe.reset();
      try {
        conn.reader_ = std::thread(read_tavro_replies, std::move(pipe), std::move(tx));
      } catch (const std::system_error& e) {
        conn.reader_guard_.reset();
        return std::unexpected(platform::os_error(e.code().value()));
      }
    }
    // Without a pipe the sending end goes away here, which reads as closed.
    conn.replies.emplace(std::move(rx));
  }
  auto item = conn.replies->recv_for(conn.timeout);
  switch (item.status) {
    case RecvStatus::empty:
      return std::unexpected(IoError{IoErrorKind::timed_out, "no answer yet"});
    case RecvStatus::disconnected:
      return std::unexpected(closed_error());
    case RecvStatus::value:
      break;
  }
  ReplyItem& got = *item;
  if (!got) return std::unexpected(std::move(got.error()));
  if (got->empty()) return std::unexpected(closed_error());
  return parse_json(*got);
}

}  // namespace trovik
