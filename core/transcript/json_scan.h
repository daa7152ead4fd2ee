#pragma once
// A validating, non-building JSON reader for transcript lines. Transcript
// lines carry tool results of hundreds of kilobytes that the parsers never
// look at; this reader checks them at memory speed and hands back raw views
// of the few values that matter, so nothing is copied or built for the rest.
// It accepts what parse_json accepts (one value, strict grammar, valid
// UTF-8, paired surrogate escapes, a leading byte-order mark, nesting up to
// kMaxJsonDepth), and also numbers too large for a double, which the grammar
// allows and nothing here reads.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace trovik::json_scan {

// How a cursor reads the inside of strings. Skimmed strings are only
// searched for their closing quote; a reader that skims must check the whole
// text with is_valid before it trusts anything it read (a valid text reads
// the same either way).
enum class Strings : bool { checked, skimmed };

class Cursor {
 public:
  explicit Cursor(std::string_view text, Strings strings = Strings::checked);

  // The first byte of the next value (after white space), or '\0' at the end.
  [[nodiscard]] char peek();
  // Reads one value of any kind; `raw` receives its text.
  [[nodiscard]] bool value(std::string_view* raw = nullptr);
  // Reads an object. For each member calls on_member(key, cursor), which must
  // read the member's value through the cursor and return whether it could.
  template <class F>
  [[nodiscard]] bool object(F&& on_member);
  // Reads an array, calling on_element(cursor) for each element.
  template <class F>
  [[nodiscard]] bool array(F&& on_element);
  // True when nothing but white space is left.
  [[nodiscard]] bool at_end();

 private:
  [[nodiscard]] bool open(char bracket);
  // A member's key and its colon; `escaped` tells that `raw` needs decoding.
  [[nodiscard]] bool key(std::string_view& raw, bool& escaped);
  // Consumes the next byte when it is one of the two, telling which.
  [[nodiscard]] bool separator(char more, char close, bool& closed);
  [[nodiscard]] bool string(std::string_view* raw);
  [[nodiscard]] bool number();
  [[nodiscard]] bool literal(std::string_view word);
  void skip_space();

  const char* p_;
  const char* end_;
  std::size_t depth_ = 0;
  Strings strings_;
};

// The whole text is exactly one valid JSON value.
[[nodiscard]] bool is_valid(std::string_view text);

// Raw values as Cursor::value hands them out (already validated).
[[nodiscard]] inline bool is_string(std::string_view raw) { return !raw.empty() && raw.front() == '"'; }
[[nodiscard]] inline bool is_object(std::string_view raw) { return !raw.empty() && raw.front() == '{'; }
[[nodiscard]] inline bool is_array(std::string_view raw) { return !raw.empty() && raw.front() == '['; }
[[nodiscard]] inline bool is_true(std::string_view raw) { return raw == "true"; }
// The decoded text of a raw string value; the empty text for anything else.
// A skimmed string that is not valid decodes to something unspecified, safely.
[[nodiscard]] std::string text_of(std::string_view raw);
// The raw value as a JSON tree (null when it is empty).
[[nodiscard]] Json tree_of(std::string_view raw);

// --- templates ---

template <class F>
bool Cursor::object(F&& on_member) {
  if (!open('{')) return false;
  if (peek() == '}') {
    ++p_;
    --depth_;
    return true;
  }
  for (bool closed = false; !closed;) {
    std::string_view raw;
    bool escaped = false;
    if (!key(raw, escaped)) return false;
    if (escaped) {
      const std::string decoded = text_of(raw);
      if (!on_member(std::string_view(decoded), *this)) return false;
    } else if (!on_member(raw.substr(1, raw.size() - 2), *this)) {
      return false;
    }
    if (!separator(',', '}', closed)) return false;
  }
  --depth_;
  return true;
}

template <class F>
bool Cursor::array(F&& on_element) {
  if (!open('[')) return false;
  if (peek() == ']') {
    ++p_;
    --depth_;
    return true;
  }
  for (bool closed = false; !closed;) {
    if (!on_element(*this) || !separator(',', ']', closed)) return false;
  }
  --depth_;
  return true;
}

}  // namespace trovik::json_scan
