#pragma once
// JSON in and out. Outside JSON is parsed with exceptions off and read through
// lenient getters that never throw: a missing member and a member of the
// wrong type read the same way. Objects keep their keys sorted (std::map), so
// every dump is written with ascending keys.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovik {

using Json = nlohmann::json;

// Deeper input is refused before parsing, so that copying, dumping and
// destroying a value never recurse far.
inline constexpr std::size_t kMaxJsonDepth = 128;

// The value of a text holding exactly one JSON value, or none when it does not
// parse, is nested deeper than kMaxJsonDepth, or holds invalid UTF-8.
[[nodiscard]] std::optional<Json> parse_json(std::string_view text);

// Compact, keys ascending, invalid UTF-8 replaced by U+FFFD; never throws.
[[nodiscard]] std::string dump_json(const Json& value);

// The member when `obj` is an object that has it, else null.
[[nodiscard]] const Json* json_member(const Json& obj, std::string_view key);
// The member's string when it is a JSON string (the empty one too).
[[nodiscard]] const std::string* json_string(const Json& obj, std::string_view key);
// The member's string when it is a JSON string of at least one character.
[[nodiscard]] std::optional<std::string> json_text(const Json& obj, std::string_view key);
// The member when it is an integer from 0 to 2^64 − 1 written without
// fraction or exponent.
[[nodiscard]] std::optional<std::uint64_t> json_u64(const Json& obj, std::string_view key);
[[nodiscard]] std::optional<std::int64_t> json_i64(const Json& obj, std::string_view key);
[[nodiscard]] std::optional<double> json_f64(const Json& obj, std::string_view key);
[[nodiscard]] std::optional<bool> json_bool(const Json& obj, std::string_view key);
// The member when it is an object / an array.
[[nodiscard]] const Json* json_object(const Json& obj, std::string_view key);
[[nodiscard]] const Json* json_array(const Json& obj, std::string_view key);

}  // namespace trovik
