#pragma once
// The words of a transcript: runs of letters and digits, lower-cased, and the
// fixes for the product names that speech recognition keeps mishearing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.h"  // to_lower, which the words are folded with

namespace trovik {

// Letters and digits: the Unicode Alphabetic property or a numeric category
// (Nd, Nl, No).
[[nodiscard]] bool is_alphanumeric(char32_t cp);

// Equal after folding A-Z to a-z, nothing else folded.
[[nodiscard]] bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
[[nodiscard]] bool starts_with_ignoring_ascii_case(std::string_view s, std::string_view prefix);

struct WordSpan {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last byte
  bool operator==(const WordSpan&) const = default;
};

// The byte range of the first run of letters and digits at or after `from`.
[[nodiscard]] std::optional<WordSpan> next_word_span(std::string_view text, std::size_t from);

// Every run of letters and digits, lower-cased, in order.
[[nodiscard]] std::vector<std::string> heard_words(std::string_view text);

// The misheard forms of "TROVIK", "Moonshine", "Tavro" and "Claude" replaced;
// everything between and around them stays as it was.
[[nodiscard]] std::string fix_heard_words(std::string_view text);

}  // namespace trovik
