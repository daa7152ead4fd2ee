/*
 * Reads one request through a RequestReader, whose buffer of up to kMaxLineBytes is shared by
 * read_line and read_exact: pos_ and len_ mark the bytes received but not yet taken, and fill
 * receives again only once they are used up. read_request takes the request line, hands its query
 * token to the callback, then reads header lines until a blank line or the end of data, keeping
 * only Content-Length and X-Token and checking the time before each line, and last reads the body,
 * cut to kMaxBodyBytes.
 */
#include "src/remote/http_request.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "core/base/text.h"
#include "core/base/utf8.h"

namespace trovik {

namespace {

// Only ASCII capitals in `line` are lowered, so `lower_prefix` must already be lower case;
// "Content-LENGTH: 5" matches "content-length:".
bool starts_with_lower(std::string_view line, std::string_view lower_prefix) {
  if (line.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// The words of the request line, split at white space (the line is UTF-8).
std::pair<std::string, std::string> method_and_target(std::string_view line) {
  std::string_view rest = line;
  // Skips leading white space, ends the word at the first white space code point and moves `rest`
  // past it; "GET  /x HTTP/1.1" gives "GET", then "/x".
  const auto word = [&rest]() -> std::string_view {
    rest = trim_start(rest);
    std::size_t end = rest.size();
    for (const Utf8At c : Utf8Chars(rest)) {
      if (is_white_space(c.cp)) {
        end = c.pos;
        break;
      }
    }
    const std::string_view w = rest.substr(0, end);
    rest.remove_prefix(end);
    return w;
  };
  const std::string_view method = word();
  const std::string_view target = word();
  return {std::string(method), std::string(target.empty() ? std::string_view("/") : target)};
}

}  // namespace

// True while unread bytes remain; otherwise one receive, false at the end of data; pos_ and len_
// are reset only after a receive that did not fail.
std::expected<bool, std::string> RequestReader::fill() {
  if (pos_ < len_) return true;
  auto got = source_.recv(buffer_);
  if (!got) return std::unexpected(std::move(got.error()));
  pos_ = 0;
  len_ = *got;
  return len_ > 0;
}

std::expected<std::size_t, std::string> RequestReader::read_line(std::string& out) {
  const std::size_t start = out.size();
  std::size_t taken = 0;
  // `taken` caps what one call appends; a longer line is cut at kMaxLineBytes, and its remainder
  // stays buffered for the next call, where it reads as a line of its own.
  while (taken < kMaxLineBytes) {
    auto more = fill();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    const std::size_t n = std::min(len_ - pos_, kMaxLineBytes - taken);
    const char* begin = buffer_.data() + pos_;
    const char* nl = std::find(begin, begin + n, '\n');
    // The newline is taken along with the line, so a header line keeps its "\r\n" until it is
    // trimmed.
    const std::size_t take = nl == begin + n ? n : static_cast<std::size_t>(nl - begin) + 1;
    out.append(begin, take);
    pos_ += take;
    taken += take;
    if (nl != begin + n) break;
  }
  if (!is_valid_utf8(std::string_view(out).substr(start))) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  // 0 only when the end of data comes before any byte of the line.
  return taken;
}

std::expected<void, std::string> RequestReader::read_exact(std::string& out, std::size_t n) {
  while (n > 0) {
    auto more = fill();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::unexpected(std::string("failed to fill whole buffer"));
    const std::size_t take = std::min(len_ - pos_, n);
    out.append(buffer_.data() + pos_, take);
    pos_ += take;
    n -= take;
  }
  return {};
}

// from_chars takes no sign, so one "+" is dropped first; " +12 " gives 12, while "12x", "-3", an
// empty value and a number past 2^64-1 all give 0.
std::uint64_t parse_content_length(std::string_view value) {
  value = trim(value);
  if (value.starts_with('+')) value.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc{} || end != value.data() + value.size()) return 0;
  return n;
}

// The views point into `target`, which must outlive the result; "/x?a=1&t=abc&t=z" gives path "/x"
// and token "abc", since only the first parameter starting "t=" counts.
RequestTarget split_target(std::string_view target) {
  RequestTarget out;
  const std::size_t q = target.find('?');
  out.path = target.substr(0, q);
  if (q == std::string_view::npos) return out;
  std::string_view query = target.substr(q + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view param = query.substr(0, amp);
    if (param.starts_with("t=")) {
      out.query_token = param.substr(2);
      break;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::expected<HttpRequest, RequestFailure> read_request(ByteSource& source, const OfferedToken& offered) {
  RequestReader reader(source);
  HttpRequest request;

  std::string line;
  // Only a receive error or bad UTF-8 counts as closed here; an end of data with nothing received
  // leaves an empty line.
  if (!reader.read_line(line)) return std::unexpected(RequestFailure::closed);
  std::tie(request.method, request.target) = method_and_target(line);
  // The callback runs even when the target has no "t=", then with an empty view.
  if (offered) offered(split_target(request.target).query_token);

  for (std::size_t handled = 0;;) {
    // The time is checked before each header line, and running out is reported as too_much, not
    // closed.
    if (source.expired()) return std::unexpected(RequestFailure::too_much);
    line.clear();
    auto got = reader.read_line(line);
    if (!got) return std::unexpected(RequestFailure::closed);
    // trim makes "\r\n" a blank line, which ends the headers, as does the end of data.
    if (*got == 0 || trim(line).empty()) break;
    if (starts_with_lower(line, "content-length:")) {
      // 15 is the length of "content-length:"; a later Content-Length replaces an earlier one.
      request.content_length = parse_content_length(std::string_view(line).substr(15));
    } else if (starts_with_lower(line, "x-token:")) {
      request.header_token = std::string(trim(std::string_view(line).substr(8)));
      if (offered) offered(request.header_token);
    }
    // Every header line counts, ignored ones too, and the check comes after the line is handled:
    // the 64th line gives too_much.
    if (++handled > kMaxHeaderLines) return std::unexpected(RequestFailure::too_much);
  }

  // A declared length above kMaxBodyBytes reads only the first 65536 bytes and leaves the rest
  // unread; a body shorter than its declared length fails as closed.
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(request.content_length, kMaxBodyBytes));
  if (!reader.read_exact(request.body, n)) return std::unexpected(RequestFailure::closed);
  return request;
}

}  // namespace trovik
