/*
 * Tests the JSON layer. parse_json must return empty, never throw, on malformed input, trailing
 * text, invalid UTF-8 and deep nesting. The typed getters must return a value only for a member of
 * the right type and range. dump_json must write sorted, compact output.
 */
#include "core/base/json.h"

#include <gtest/gtest.h>

namespace trovik {
namespace {

TEST(Json, ParsesLenientlyAndNeverThrows) {
  EXPECT_FALSE(parse_json("{"));
  EXPECT_FALSE(parse_json("{} {}"));
  EXPECT_FALSE(parse_json("\"\xff\""));
  EXPECT_FALSE(parse_json(std::string(100000, '[')));
  // Nesting of 100 parses while 200 is refused, so the depth limit lies between them; brackets
  // inside a string do not count toward it.
  EXPECT_FALSE(parse_json(std::string(200, '[') + std::string(200, ']')));
  EXPECT_TRUE(parse_json(std::string(100, '[') + std::string(100, ']')));
  EXPECT_TRUE(parse_json(R"({"a":"[[[[[[","b":1})"));
}

TEST(Json, GettersReadOnlyTheRightTypes) {
  const Json j = *parse_json(
      R"({"s":"x","e":"","n":3,"neg":-1,"f":2.5,"exp":1e3,"big":18446744073709551615,"huge":18446744073709551616,"b":true,"o":{},"a":[]})");
  EXPECT_EQ(json_text(j, "s"), "x");
  EXPECT_EQ(json_text(j, "e"), std::nullopt);
  ASSERT_NE(json_string(j, "e"), nullptr);
  EXPECT_EQ(json_string(j, "n"), nullptr);
  EXPECT_EQ(json_u64(j, "n"), 3u);
  EXPECT_EQ(json_u64(j, "neg"), std::nullopt);
  EXPECT_EQ(json_u64(j, "f"), std::nullopt);
  // json_u64 refuses 1e3 although its value is whole, and "huge" is one past the uint64_t maximum.
  EXPECT_EQ(json_u64(j, "exp"), std::nullopt);
  EXPECT_EQ(json_u64(j, "big"), 18446744073709551615ull);
  EXPECT_EQ(json_u64(j, "huge"), std::nullopt);
  EXPECT_EQ(json_i64(j, "neg"), -1);
  EXPECT_EQ(json_bool(j, "b"), true);
  EXPECT_NE(json_object(j, "o"), nullptr);
  EXPECT_EQ(json_object(j, "a"), nullptr);
  EXPECT_NE(json_array(j, "a"), nullptr);
  EXPECT_EQ(json_text(Json::array(), "s"), std::nullopt);
  EXPECT_EQ(json_member(Json(), "s"), nullptr);
}

TEST(Json, DumpsSortedCompactAndReplacesInvalidUtf8) {
  Json j = Json::object();
  j["b"] = 1;
  // 0.9f is stored as a float and written with double digits; 2.0 keeps its ".0".
  j["a"] = 0.9f;
  j["c"] = 2.0;
  j["t"] = std::string("x\xff");
  EXPECT_EQ(dump_json(j), R"({"a":0.8999999761581421,"b":1,"c":2.0,"t":"x)"
                          "\xEF\xBF\xBD"
                          R"("})");
}

}  // namespace
}  // namespace trovik
