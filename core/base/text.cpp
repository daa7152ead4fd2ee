/*
 * Character-level helpers over UTF-8 text. Most walk the bytes with decode_utf8 or Utf8Chars,
 * stepping over an ASCII byte without a decoder call and over an ill-formed run as one character.
 * Counting, trimming and shortening return views or copies of the input's own bytes. Only the
 * non-ASCII path of case mapping replaces ill-formed runs with U+FFFD, before ICU sees the text.
 */
#include "core/base/text.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <vector>

#include "core/base/utf8.h"

namespace trovik {

// The White_Space code points; U+2000 through U+200A, the one contiguous run, is checked by the
// default branch.
bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Each step counts one character and skips its bytes. Example: "aé" is three bytes and counts 2.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : decode_utf8(s, i).len;
  }
  return n;
}

// Never goes past the text's end. Example: "héllo" with n = 2 gives 3 bytes.
std::size_t byte_len_of_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) {
    i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : decode_utf8(s, i).len;
  }
  return i;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  return s.substr(0, byte_len_of_chars(s, n));
}

std::string_view trim_start(std::string_view s) {
  for (const Utf8At c : Utf8Chars(s)) {
    if (!c.valid || !is_white_space(c.cp)) return s.substr(c.pos);
  }
  return s.substr(s.size());
}

// An ill-formed tail stops the trim, since decode_utf8_before reports it as invalid.
std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const Utf8Char c = decode_utf8_before(s, end);
    if (!c.valid || !is_white_space(c.cp)) break;
    end -= c.len;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// gap turns on only after some word is out, and the space is written only before the next word, so
// leading and trailing white space vanish: "  a \t b " becomes "a b". Ill-formed bytes are kept as
// they are.
std::string collapse_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  for (const Utf8At c : Utf8Chars(s)) {
    if (c.valid && is_white_space(c.cp)) {
      gap = !out.empty();
    } else {
      if (gap) out += ' ';
      gap = false;
      out.append(s.substr(c.pos, c.len));
    }
  }
  return out;
}

// A text of n characters or fewer is cut at its end and comes back unchanged; a longer one keeps n
// characters, then the ellipsis.
std::string truncate_chars(std::string_view s, std::size_t n) {
  const std::size_t cut = byte_len_of_chars(s, n);
  if (cut == s.size()) return std::string(s);
  std::string out(s.substr(0, cut));
  out += kEllipsis;
  return out;
}

// Example: "abcdef" with n = 3 keeps "ab" and appends the ellipsis.
std::string ellipsize(std::string_view s, std::size_t n) {
  if (char_count(s) <= n) return std::string(s);
  if (n == 0) return {};
  std::string out(first_chars(s, n - 1));
  out += kEllipsis;
  return out;
}

std::string ellipsize_start(std::string_view s, std::size_t n) {
  const std::size_t count = char_count(s);
  if (count <= n) return std::string(s);
  if (n == 0) return {};
  std::string out(kEllipsis);
  // Skips count − (n − 1) characters: "abcdef" with n = 3 skips 4, leaving the ellipsis and "ef".
  out += s.substr(byte_len_of_chars(s, count - (n - 1)));
  return out;
}

namespace {

// ICU's full case mapping (root locale) over a UTF-8 text; an ASCII text takes
// the short way. Mapping can grow a text (ß → SS, İ → i̇): at most three units per unit.
using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string map_case(std::string_view s, CaseMap map, char from, char to) {
  bool ascii = true;
  for (char ch : s) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    std::string out(s);
    for (char& ch : out) {
      if (ch >= from && ch <= static_cast<char>(from + 25)) ch = static_cast<char>(ch - from + to);
    }
    return out;
  }
  // ICU is given valid UTF-8 only; any later failure returns this copy unmapped.
  const std::string valid = to_lossy_utf8(s);
  UErrorCode err = U_ZERO_ERROR;
  int32_t len16 = 0;
  // Preflight: with no buffer, ICU stores the UTF-16 length and sets an overflow error, which is
  // then cleared.
  u_strFromUTF8(nullptr, 0, &len16, valid.data(), static_cast<int32_t>(valid.size()), &err);
  err = U_ZERO_ERROR;
  std::vector<UChar> in(static_cast<std::size_t>(len16) + 1);
  u_strFromUTF8(in.data(), len16 + 1, nullptr, valid.data(), static_cast<int32_t>(valid.size()), &err);
  if (U_FAILURE(err)) return valid;
  std::vector<UChar> mapped(static_cast<std::size_t>(len16) * 3 + 1);
  err = U_ZERO_ERROR;
  const int32_t mapped_len = map(mapped.data(), static_cast<int32_t>(mapped.size()), in.data(), len16, "", &err);
  if (U_FAILURE(err)) return valid;
  int32_t len8 = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len8, mapped.data(), mapped_len, &err);
  std::string out(static_cast<std::size_t>(len8), '\0');
  err = U_ZERO_ERROR;
  // The exact-size buffer has no room for a terminating NUL; ICU reports that as a warning, not a
  // failure.
  u_strToUTF8(out.data(), len8, nullptr, mapped.data(), mapped_len, &err);
  if (U_FAILURE(err)) return valid;
  return out;
}

}  // namespace

std::string to_upper(std::string_view s) { return map_case(s, u_strToUpper, 'a', 'A'); }

std::string to_lower(std::string_view s) { return map_case(s, u_strToLower, 'A', 'a'); }

// Example: "src/B.TXT" with "txt" is true, ".bashrc" has no extension, and in "a.d/file" only
// "file" is searched.
bool has_extension(std::string_view path, std::string_view ext) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view found = name.substr(dot + 1);
  if (found.size() != ext.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < ext.size(); ++i) {
    if (lower(found[i]) != lower(ext[i])) return false;
  }
  return true;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

}  // namespace trovik
