#pragma once
// UTF-8 decoding and the character-level text helpers every layer shares.
// "Character" means a Unicode scalar value throughout.

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace trovik {

// One decoded character: its code point and how many bytes it took. An
// ill-formed sequence decodes as U+FFFD covering its maximal ill-formed prefix
// (at least one byte), the way lossy decoders agree on.
struct Utf8Char {
  char32_t cp;
  std::size_t len;
  bool valid;
};

// The character starting at byte `pos`, which must be inside `s`.
[[nodiscard]] Utf8Char decode_utf8(std::string_view s, std::size_t pos);
// The character ending at byte `end` (> floor), never starting below `floor`;
// an ill-formed tail reads as an invalid one-byte character.
[[nodiscard]] Utf8Char decode_utf8_before(std::string_view s, std::size_t end, std::size_t floor = 0);

// One character of a text and the byte it starts at: s.substr(pos, len).
struct Utf8At {
  std::size_t pos;
  char32_t cp;
  std::size_t len;
  bool valid;
};

// The characters of a text from byte `from` on, in order, decoded as
// decode_utf8 does: for (const Utf8At c : Utf8Chars(text)) ...
class Utf8Chars {
 public:
  explicit Utf8Chars(std::string_view s, std::size_t from = 0) : s_(s), from_(from) {}

  class Iterator {
   public:
    using value_type = Utf8At;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    Iterator(std::string_view s, std::size_t pos) : s_(s) { load(pos); }
    const Utf8At& operator*() const { return at_; }
    Iterator& operator++() {
      load(at_.pos + at_.len);
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return at_.len == 0; }

   private:
    void load(std::size_t pos) {
      if (pos >= s_.size()) {
        at_ = {s_.size(), 0, 0, false};
        return;
      }
      // ASCII needs no decoder call: most text is ASCII.
      const auto b = static_cast<unsigned char>(s_[pos]);
      if (b < 0x80) {
        at_ = {pos, b, 1, true};
        return;
      }
      const Utf8Char c = decode_utf8(s_, pos);
      at_ = {pos, c.cp, c.len, c.valid};
    }

    std::string_view s_;
    Utf8At at_{};
  };

  [[nodiscard]] Iterator begin() const { return {s_, from_}; }
  [[nodiscard]] std::default_sentinel_t end() const { return {}; }

 private:
  std::string_view s_;
  std::size_t from_;
};

void append_utf8(std::string& out, char32_t cp);

[[nodiscard]] bool is_valid_utf8(std::string_view s);
// A copy of the bytes as valid UTF-8: one U+FFFD per maximal ill-formed subsequence.
[[nodiscard]] std::string to_lossy_utf8(std::string_view bytes);

}  // namespace trovik
