#pragma once
// UTF-8 decoding and the character-level text helpers every layer shares.
// "Character" means a Unicode scalar value throughout.

#include <cstddef>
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

[[nodiscard]] Utf8Char decode_utf8(std::string_view s, std::size_t pos);
void append_utf8(std::string& out, char32_t cp);

[[nodiscard]] bool is_valid_utf8(std::string_view s);
// A copy of the bytes as valid UTF-8: one U+FFFD per maximal ill-formed subsequence.
[[nodiscard]] std::string to_lossy_utf8(std::string_view bytes);

}  // namespace trovik
