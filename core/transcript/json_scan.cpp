#include "core/transcript/json_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/utf8.h"

namespace trovik::json_scan {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Bit 7 of each byte of `w` that is below `n` (n ≤ 128), exact for the lowest
// flagged byte; the bytes above it may be flagged wrongly, which the callers
// do not rely on.
constexpr std::uint64_t bytes_below(std::uint64_t w, std::uint64_t n) { return (w - kOnes * n) & ~w & kHighs; }
constexpr std::uint64_t bytes_equal(std::uint64_t w, std::uint64_t c) { return bytes_below(w ^ (kOnes * c), 1); }

// Bytes that end the plain run of a string: the quote, the back-slash,
// control characters and the start of every multi-byte character.
constexpr std::uint64_t special_bytes(std::uint64_t w) {
  return bytes_below(w, 0x20) | bytes_equal(w, '"') | bytes_equal(w, '\\') | (w & kHighs);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (end permitting).
bool read_hex4(const char* p, const char* end, char32_t& out) {
  if (end - p < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = hex_value(p[i]);
    if (v < 0) return false;
    out = (out << 4) | static_cast<char32_t>(v);
  }
  return true;
}

// One escape after its back-slash, at p: the code point and how many bytes
// it took (a surrogate pair takes the following \uXXXX too).
bool read_escape(const char* p, const char* end, char32_t& cp, std::size_t& len) {
  if (p == end) return false;
  len = 1;
  switch (*p) {
    case '"': cp = '"'; return true;
    case '\\': cp = '\\'; return true;
    case '/': cp = '/'; return true;
    case 'b': cp = '\b'; return true;
    case 'f': cp = '\f'; return true;
    case 'n': cp = '\n'; return true;
    case 'r': cp = '\r'; return true;
    case 't': cp = '\t'; return true;
    case 'u': break;
    default: return false;
  }
  if (!read_hex4(p + 1, end, cp)) return false;
  len = 5;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    char32_t low = 0;
    if (end - (p + 5) < 2 || p[5] != '\\' || p[6] != 'u' || !read_hex4(p + 7, end, low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    len = 11;
  }
  return true;
}

// Bit i of `quotes` / `backslashes` is set when byte i of the 64 at p is a
// quote / a back-slash.
void byte_masks(const char* p, std::uint64_t& quotes, std::uint64_t& backslashes) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  quotes = backslashes = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    quotes |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)))} << (16 * i);
    backslashes |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, slash)))}
                   << (16 * i);
  }
#else
  quotes = backslashes = 0;
  for (int i = 0; i < 64; ++i) {
    quotes |= std::uint64_t{p[i] == '"'} << i;
    backslashes |= std::uint64_t{p[i] == '\\'} << i;
  }
#endif
}

// The bytes of a 64-byte block that a back-slash escapes, without a branch
// per back-slash: runs of back-slashes escape every second byte after their
// start, so the parity of each run's start decides. `carry` tells whether the
// block's first byte is escaped, and is updated for the next block.
std::uint64_t escaped_bytes(std::uint64_t backslashes, std::uint64_t& carry) {
  constexpr std::uint64_t kEvenBits = 0x5555555555555555ull;
  backslashes &= ~carry;
  const std::uint64_t follows_escape = (backslashes << 1) | carry;
  const std::uint64_t odd_starts = backslashes & ~kEvenBits & ~follows_escape;
  const std::uint64_t sum = odd_starts + backslashes;
  carry = sum < backslashes ? 1 : 0;
  return (kEvenBits ^ (sum << 1)) & follows_escape;
}

// The closing quote of a string whose body starts at p, or null.
const char* closing_quote(const char* p, const char* end) {
  // Keys and short values end within a few bytes: look there first.
  for (const char* q = p; q != end && q - p < 32; ++q) {
    if (*q == '"') return q;
    if (*q == '\\') break;
  }
  std::uint64_t carry = 0;
  while (p < end) {
    const auto avail = static_cast<std::size_t>(end - p);
    std::array<char, 64> padded;
    const char* block = p;
    if (avail < padded.size()) {
      padded.fill('\0');
      std::memcpy(padded.data(), p, avail);
      block = padded.data();
    }
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    byte_masks(block, quotes, backslashes);
    const std::uint64_t real_quotes = quotes & ~escaped_bytes(backslashes, carry);
    if (real_quotes != 0) return p + std::countr_zero(real_quotes);
    p += std::min<std::size_t>(avail, 64);
  }
  return nullptr;
}

}  // namespace

Cursor::Cursor(std::string_view text, Strings strings)
    : p_(text.data()), end_(text.data() + text.size()), strings_(strings) {
  if (text.starts_with("\xEF\xBB\xBF")) p_ += 3;
}

void Cursor::skip_space() {
  while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
}

char Cursor::peek() {
  skip_space();
  return p_ == end_ ? '\0' : *p_;
}

bool Cursor::at_end() {
  skip_space();
  return p_ == end_;
}

bool Cursor::open(char bracket) {
  if (peek() != bracket || depth_ >= kMaxJsonDepth) return false;
  ++p_;
  ++depth_;
  return true;
}

bool Cursor::separator(char more, char close, bool& closed) {
  const char c = peek();
  if (c != more && c != close) return false;
  ++p_;
  closed = c == close;
  return true;
}

bool Cursor::key(std::string_view& raw, bool& escaped) {
  if (peek() != '"') return false;
  const char* start = p_;
  if (!string(nullptr)) return false;
  raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
  escaped = raw.find('\\') != std::string_view::npos;
  if (peek() != ':') return false;
  ++p_;
  return true;
}

bool Cursor::string(std::string_view* raw) {
  const char* start = p_;
  const char* p = p_ + 1;  // past the opening quote
  if (strings_ == Strings::skimmed) {
    p = closing_quote(p, end_);
    if (!p) return false;
    p_ = p + 1;
    if (raw) *raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
  }
  for (;;) {
    if constexpr (std::endian::native == std::endian::little) {
      while (end_ - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t special = special_bytes(w);
        if (special != 0) {
          p += std::countr_zero(special) / 8;
          break;
        }
        p += 8;
      }
    }
    if (p == end_) return false;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (c == '\\') {
      char32_t cp = 0;
      std::size_t len = 0;
      if (!read_escape(p + 1, end_, cp, len)) return false;
      p += 1 + len;
    } else if (c < 0x20) {
      return false;
    } else if (c >= 0x80) {
      const std::string_view rest(p, static_cast<std::size_t>(end_ - p));
      const Utf8Char u = decode_utf8(rest, 0);
      if (!u.valid) return false;
      p += u.len;
    } else {
      ++p;
    }
  }
  p_ = p + 1;
  if (raw) *raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return true;
}

bool Cursor::number() {
  auto digit = [&] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
  auto digits = [&] {
    if (!digit()) return false;
    while (digit()) ++p_;
    return true;
  };
  if (p_ != end_ && *p_ == '-') ++p_;
  if (p_ != end_ && *p_ == '0') {
    ++p_;
  } else if (!digits()) {
    return false;
  }
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (!digits()) return false;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digits()) return false;
  }
  return true;
}

bool Cursor::literal(std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
    return false;
  }
  p_ += word.size();
  return true;
}

bool Cursor::value(std::string_view* raw) {
  const char c = peek();
  const char* start = p_;
  bool ok = false;
  switch (c) {
    case '{':
      ok = object([](std::string_view, Cursor& cur) { return cur.value(); });
      break;
    case '[':
      ok = array([](Cursor& cur) { return cur.value(); });
      break;
    case '"':
      ok = string(nullptr);
      break;
    case 't':
      ok = literal("true");
      break;
    case 'f':
      ok = literal("false");
      break;
    case 'n':
      ok = literal("null");
      break;
    default:
      ok = (c == '-' || (c >= '0' && c <= '9')) && number();
      break;
  }
  if (ok && raw) *raw = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return ok;
}

bool is_valid(std::string_view text) {
  Cursor cur(text);
  return cur.value() && cur.at_end();
}

std::string text_of(std::string_view raw) {
  if (!is_string(raw) || raw.size() < 2) return {};
  const std::string_view body = raw.substr(1, raw.size() - 2);
  std::string out;
  out.reserve(body.size());
  const char* p = body.data();
  const char* end = p + body.size();
  while (p != end) {
    const char* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
    if (!slash) {
      out.append(p, end);
      break;
    }
    out.append(p, slash);
    char32_t cp = 0;
    std::size_t len = 0;
    if (!read_escape(slash + 1, end, cp, len)) break;  // cannot happen for a validated value
    append_utf8(out, cp);
    p = slash + 1 + len;
  }
  return out;
}

Json tree_of(std::string_view raw) {
  if (raw.empty()) return nullptr;
  std::optional<Json> value = parse_json(raw);
  return value ? std::move(*value) : Json(nullptr);
}

}  // namespace trovik::json_scan
