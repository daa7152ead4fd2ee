#pragma once
// Character-level text helpers on UTF-8 strings. Characters are Unicode scalar
// values; white space is the Unicode White_Space property. Ill-formed bytes
// count as one character each and never make these functions fail.

#include <cstddef>
#include <string>
#include <string_view>

namespace trovik {

[[nodiscard]] bool is_white_space(char32_t cp);

[[nodiscard]] std::size_t char_count(std::string_view s);
// Byte length of the first n characters (the whole text when it has fewer).
[[nodiscard]] std::size_t byte_len_of_chars(std::string_view s, std::size_t n);
// The first n characters.
[[nodiscard]] std::string_view first_chars(std::string_view s, std::size_t n);

[[nodiscard]] std::string_view trim(std::string_view s);
[[nodiscard]] std::string_view trim_start(std::string_view s);
[[nodiscard]] std::string_view trim_end(std::string_view s);

// The words of a text (split at white space) joined by single spaces.
[[nodiscard]] std::string collapse_white_space(std::string_view s);

// At most n characters: a longer text becomes its first n characters and "…".
[[nodiscard]] std::string truncate_chars(std::string_view s, std::size_t n);
// At most n characters in all: a longer text keeps n − 1 characters and "…".
[[nodiscard]] std::string ellipsize(std::string_view s, std::size_t n);
// At most n characters in all: a longer text keeps its last n − 1 characters
// after "…", so that its end shows.
[[nodiscard]] std::string ellipsize_start(std::string_view s, std::size_t n);

// Full Unicode upper-casing in the root locale ("ß" becomes "SS").
[[nodiscard]] std::string to_upper(std::string_view s);
// Full Unicode lower-casing, root locale.
[[nodiscard]] std::string to_lower(std::string_view s);

// Whether the part of the file name after its last "." equals `ext`, ASCII
// letters compared without regard to case. Folders before the last "/" are
// passed over; a name that begins with its only "." has no extension.
[[nodiscard]] bool has_extension(std::string_view path, std::string_view ext);

[[nodiscard]] bool starts_with(std::string_view s, std::string_view prefix);
[[nodiscard]] bool ends_with(std::string_view s, std::string_view suffix);

inline constexpr std::string_view kEllipsis = "\u2026";
inline constexpr std::string_view kMiddleDot = "\u00b7";

}  // namespace trovik
