/*
 * Wraps nlohmann JSON with a depth check before parsing and getters that never throw. parse_json
 * first scans bracket nesting, then parses with exceptions off. Each getter goes through
 * json_member, which yields null for a non-object or a missing key, and then checks the member's
 * type, so both failures come back as the same empty result.
 */
#include "core/base/json.h"

namespace trovik {

namespace {

// Nesting depth of the brackets outside strings; stops counting once past the
// limit. Malformed text is left for the parser to refuse.
bool within_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Returns at the first bracket past the limit: 129 nested openings fail with a limit of 128.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  if (!within_depth(text, kMaxJsonDepth)) return std::nullopt;
  // Without a callback and with exceptions off, a parse error yields a discarded value instead of
  // throwing.
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string dump_json(const Json& value) {
  // Indent -1 writes compact text, and false keeps non-ASCII characters as UTF-8 instead of
  // escaping them.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* json_member(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const std::string* json_string(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  // The pointer points into obj and stays valid only while that member is unchanged.
  return m && m->is_string() ? m->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::string> json_text(const Json& obj, std::string_view key) {
  const std::string* s = json_string(obj, key);
  // An empty string reads as absent.
  if (!s || s->empty()) return std::nullopt;
  return *s;
}

std::optional<std::uint64_t> json_u64(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  if (!m) return std::nullopt;
  // nlohmann stores parsed non-negative integers as unsigned; a number with a fraction or exponent
  // is a float and fails both checks.
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  if (m->is_number_integer() && m->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(m->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::int64_t> json_i64(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  if (!m) return std::nullopt;
  // is_number_integer is also true for unsigned values, so those take the next branch.
  if (m->is_number_integer() && !m->is_number_unsigned()) return m->get<std::int64_t>();
  // Unsigned values above INT64_MAX, such as 2^63, are refused.
  if (m->is_number_unsigned() && m->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(m->get<std::uint64_t>());
  }
  return std::nullopt;
}

std::optional<double> json_f64(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  if (!m || !m->is_number()) return std::nullopt;
  // Integers convert to double, so those beyond 2^53 may lose precision.
  return m->get<double>();
}

std::optional<bool> json_bool(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

const Json* json_object(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  return m && m->is_object() ? m : nullptr;
}

const Json* json_array(const Json& obj, std::string_view key) {
  const Json* m = json_member(obj, key);
  return m && m->is_array() ? m : nullptr;
}

}  // namespace trovik
