#pragma once
// Reading one HTTP/1.1 request from a phone: the request line, at most 63
// header lines (only Content-Length and X-Token are kept), and a body of at
// most 65536 bytes. Lines are taken in pieces of at most 8192 bytes and must
// be UTF-8. The bytes come from a ByteSource, so the reader runs the same on a
// socket, in tests and under the fuzzer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace trovik {

inline constexpr std::size_t kMaxLineBytes = 8192;
inline constexpr std::size_t kMaxHeaderLines = 63;
inline constexpr std::size_t kMaxBodyBytes = 65536;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // One receive into `into`: the bytes received, 0 at the end of data, or an
  // error text (a time-out among them).
  [[nodiscard]] virtual std::expected<std::size_t, std::string> recv(std::span<char> into) = 0;
  // Whether the request's time is up.
  [[nodiscard]] virtual bool expired() const = 0;
};

// A buffered reading side over a source.
class RequestReader {
 public:
  explicit RequestReader(ByteSource& source) : source_(source) {}

  // Appends one line, up to and including "\n" but never more than
  // kMaxLineBytes; the bytes taken, 0 at the end of data.
  [[nodiscard]] std::expected<std::size_t, std::string> read_line(std::string& out);
  // Appends exactly n bytes; an error for the end of data before that.
  [[nodiscard]] std::expected<void, std::string> read_exact(std::string& out, std::size_t n);

 private:
  [[nodiscard]] std::expected<bool, std::string> fill();

  ByteSource& source_;
  std::array<char, kMaxLineBytes> buffer_{};
  std::size_t pos_ = 0, len_ = 0;
};

struct HttpRequest {
  std::string method;
  std::string target = "/";
  std::uint64_t content_length = 0;
  std::string header_token;  // X-Token, empty when absent
  std::string body;          // at most kMaxBodyBytes
};

// Why no request came out of a connection.
enum class RequestFailure : std::uint8_t {
  closed,    // close without an answer: a read error, a time-out, bad UTF-8, a short body
  too_much,  // 431: too many header lines, or the time was up between lines
};

// Called with each token the request offers as soon as it is read: the
// query's "t=" once the request line is in, an X-Token once its line is.
using OfferedToken = std::function<void(std::string_view)>;

[[nodiscard]] std::expected<HttpRequest, RequestFailure> read_request(ByteSource& source,
                                                                      const OfferedToken& offered = {});

// The value of a Content-Length header: unsigned decimal, a leading "+"
// allowed, white space around it ignored; 0 when it does not parse.
[[nodiscard]] std::uint64_t parse_content_length(std::string_view value);

// The target split at its first "?".
struct RequestTarget {
  std::string_view path;
  std::string_view query_token;  // the rest of the first "t=" parameter, as sent
};
[[nodiscard]] RequestTarget split_target(std::string_view target);

}  // namespace trovik
