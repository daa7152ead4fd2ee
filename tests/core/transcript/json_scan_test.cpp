// The transcript parsers read lines with their own scanner instead of
// building JSON trees; it must accept exactly the lines parse_json accepts.

#include "core/transcript/json_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/fixtures.h"

namespace trovik {
namespace {

// The scanner's verdict must match whether parse_json succeeds; the first 200 bytes of the input
// name a failing case.
void expect_agrees(std::string_view text) {
  EXPECT_EQ(json_scan::is_valid(text), parse_json(text).has_value()) << text.substr(0, 200);
}

TEST(JsonScan, AcceptsWhatParseJsonAccepts) {
  // Boundary cases of numbers, literals, commas, nesting, escapes, surrogates, raw bytes and
  // encodings. Only agreement with parse_json is checked, not which way each case goes.
  const std::string_view cases[] = {
      "{}", "[]", " \t\r\n{} \n", "{} x", "{", "}", "", " ", "\"a\"", "0", "-0", "01", "1.", "1.5", ".5", "1e5",
      "1E+5", "1e-5", "1e", "-", "--1", "+1", "tru", "true", "false", "null", "nul", "True", "[1,]", "[,1]",
      "[1 2]", "{\"a\":1,}", "{\"a\" 1}", "{\"a\":}", "{1:2}", "{\"a\":1 \"b\":2}", "[[[]]]", "[{\"a\":[{}]}]",
      "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\u00e9\"", "\"\\ud800\"", "\"\\ud800x\"", "\"\\ud800\\u0041\"",
      "\"\\ud83d\\ude00\"", "\"\\udc00\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\x01\"", "\"\x1f\"", "\"\x7f\"",
      "\"\xff\"", "\"\xc3\xa9\"", "\"\xc3\"", "\"\xed\xa0\x80\"", "\"\xf0\x9f\x98\x80\"", "\"\xf4\x90\x80\x80\"",
      "\"\xc0\xaf\"", "\xEF\xBB\xBF{}", "\xEF\xBB{}", "{}\xEF\xBB\xBF", "\"unterminated", "\"a\"\"b\"",
      "[\"a\",\"b\\\"c\"]", "{\"a\":{\"b\":{\"c\":[true,false,null,-1.5e3]}}}", "\"tab\tinside\"",
  };
  for (std::string_view c : cases) expect_agrees(c);
  // Specials at every offset around the eight-byte steps of the string scan.
  for (std::size_t at = 0; at < 20; ++at) {
    for (std::string_view special : {"\"", "\\n", "\\", "\x01", "\xc3\xa9", "\xc3", "\x80"}) {
      // For example, at 3 with special "\\n", this builds a quote, "aaa", the escape, 20 'b's and
      // a closing quote; pop_back then removes the closing quote to test the unterminated form
      // too.
      std::string text = "\"" + std::string(at, 'a') + std::string(special) + std::string(20, 'b') + "\"";
      expect_agrees(text);
      text.pop_back();
      expect_agrees(text);
    }
  }
  // One below, at and one above kMaxJsonDepth, for arrays and for objects, so both parsers must
  // draw the depth limit at the same place.
  for (std::size_t depth : {kMaxJsonDepth - 1, kMaxJsonDepth, kMaxJsonDepth + 1}) {
    expect_agrees(std::string(depth, '[') + std::string(depth, ']'));
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += "{\"a\":";
    objects += "1" + std::string(depth, '}');
    expect_agrees(objects);
  }
}

// Skimming finds the closing quote the way a byte-by-byte reader does, for
// every pattern of quotes and back-slashes across the 64-byte blocks.
TEST(JsonScan, SkimmedStringsEndAtTheFirstUnescapedQuote) {
  // Starts after the opening quote, steps over the byte after each back-slash, and returns the
  // index of the first quote not stepped over, or nullopt if the text ends first.
  auto reference_end = [](std::string_view text) -> std::optional<std::size_t> {
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == '"') {
        return i;
      }
    }
    return std::nullopt;
  };
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(seed >> 33);
  };
  // The back-slash appears twice, so runs of escapes, odd and even, are common.
  const char alphabet[] = {'a', '\\', '\\', '"', '\xc3', 'x'};
  for (int round = 0; round < 20000; ++round) {
    std::string text = "\"";
    const std::size_t length = next() % 200;
    const unsigned quote_odds = 2 + next() % 60;  // some strings run long before a quote
    for (std::size_t i = 0; i < length; ++i) {
      const char c = alphabet[next() % sizeof alphabet];
      // A quote survives only about one time in quote_odds and otherwise becomes 'q', so many
      // strings cross several 64-byte blocks before they end.
      text += (c == '"' && next() % quote_odds != 0) ? 'q' : c;
    }
    json_scan::Cursor cur(text, json_scan::Strings::skimmed);
    std::string_view raw;
    const std::optional<std::size_t> end = reference_end(text);
    // value reports success only when a closing quote exists, and must agree with the reference
    // walk.
    ASSERT_EQ(cur.value(&raw), end.has_value()) << text;
    if (end) {
      // raw spans from the opening quote through the closing one, so its size is the closing index
      // plus one.
      ASSERT_EQ(raw.size(), *end + 1) << text;
    }
  }
}

TEST(JsonScan, HandsOutRawValuesAndDecodesTexts) {
  // The key escape is decoded before the callback sees it, so it matches "ab"; the white space
  // around the object is skipped, so at_end holds afterwards.
  json_scan::Cursor cur(R"( {"a\u0062":"x\ny","n":[1,{"k":2}],"t":true} )");
  std::string_view ab, n, t;
  ASSERT_TRUE(cur.object([&](std::string_view key, json_scan::Cursor& member) {
    if (key == "ab") return member.value(&ab);
    if (key == "n") return member.value(&n);
    if (key == "t") return member.value(&t);
    // Members not asked for must still be consumed, or the cursor would not move on to the next
    // member.
    return member.value();
  }));
  EXPECT_TRUE(cur.at_end());
  // Raw values keep their escapes and quotes; text_of decodes them.
  EXPECT_EQ(ab, R"("x\ny")");
  EXPECT_EQ(json_scan::text_of(ab), "x\ny");
  EXPECT_EQ(n, R"([1,{"k":2}])");
  EXPECT_EQ(json_scan::tree_of(n), Json::parse(R"([1,{"k":2}])"));
  EXPECT_TRUE(json_scan::is_true(t));
  // text_of gives an empty string for a raw value that is not a string, and tree_of gives a null
  // Json for empty input.
  EXPECT_EQ(json_scan::text_of(n), "");
  EXPECT_EQ(json_scan::tree_of(""), Json(nullptr));
}

TEST(JsonScan, AgreesOnEveryFixtureLine) {
  TROVIK_REQUIRE_FIXTURES(dir, "");
  for (std::string_view sub : {"claude-code", "codex"}) {
    const std::filesystem::path folder = dir / sub;
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string text = testing::read_file(entry.path());
      for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = std::string_view(text).substr(start, end - start);
        // Every real line must be valid, while a prefix of its first third is checked only for
        // agreement.
        EXPECT_TRUE(json_scan::is_valid(line)) << entry.path();
        expect_agrees(line.substr(0, line.size() / 3));
        start = end + 1;
      }
    }
  }
}

}  // namespace
}  // namespace trovik
