/*
 * Tests the UTF-8 text helpers: counting and cutting by character, trimming Unicode white space,
 * truncation and ellipsizing, full case mapping, extension checks, lossy decoding and the
 * Utf8Chars walk. Invalid bytes still count as characters, become U+FFFD when text is rebuilt and
 * are never white space.
 */
#include "core/base/text.h"

#include <gtest/gtest.h>

#include "core/base/utf8.h"

namespace trovik {
namespace {

TEST(Text, CountsAndCutsCharacters) {
  struct Case {
    std::string_view in;
    std::size_t chars;
  };
  // "\xff\xfe" counts as two characters, and the cut sequence after "a" counts as one.
  for (const Case& c : {Case{"", 0}, Case{"abc", 3}, Case{"ä€😀", 3}, Case{"\xff\xfe", 2}, Case{"a\xe2\x82", 2}}) {
    EXPECT_EQ(char_count(c.in), c.chars) << c.in;
  }
  EXPECT_EQ(first_chars("ä€😀x", 2), "ä€");
  EXPECT_EQ(first_chars("ab", 5), "ab");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim(" \t\u00a0\u3000x y\u2029\r\n"), "x y");
  EXPECT_EQ(trim("\u200b x"), "\u200b x");  // zero-width space is not White_Space
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x \u0085"), "  x");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim_end("x\xe2\x80"), "x\xe2\x80");  // a cut character is not white space
  EXPECT_EQ(collapse_white_space("  a \t b\u00a0\u00a0c  "), "a b c");
}

// truncate_chars keeps n characters before the ellipsis, while ellipsize keeps n - 1 so the result
// has at most n: for "abcd" and 3, that gives "abc…" and "ab…".
TEST(Text, TruncateKeepsNAndEllipsizeKeepsNMinusOne) {
  EXPECT_EQ(truncate_chars("abc", 3), "abc");
  EXPECT_EQ(truncate_chars("abcd", 3), "abc…");
  EXPECT_EQ(truncate_chars("äöüß", 2), "äö…");
  EXPECT_EQ(ellipsize("abc", 3), "abc");
  EXPECT_EQ(ellipsize("abcd", 3), "ab…");
  EXPECT_EQ(ellipsize("abcd", 0), "");
  EXPECT_EQ(ellipsize_start("abc", 3), "abc");
  // The result is 17 characters: the ellipsis plus the last 16 of the path.
  EXPECT_EQ(ellipsize_start("/tmp/work/api-server", 17), "…/work/api-server");
  EXPECT_EQ(ellipsize_start("äöüß", 3), "…üß");
  EXPECT_EQ(ellipsize_start("abcd", 0), "");
}

TEST(Text, UpperCasesFullUnicode) {
  EXPECT_EQ(to_upper("claude"), "CLAUDE");
  // ß upper-cases to two letters, so the output can be longer than the input.
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("w2:p1 ñ"), "W2:P1 Ñ");
  EXPECT_EQ(to_upper("a\xff"), "A\uFFFD");
}

TEST(Text, LowerCasesFullUnicode) {
  EXPECT_EQ(to_lower("CLAUDE"), "claude");
  EXPECT_EQ(to_lower("W2:P1 Ñ"), "w2:p1 ñ");
  EXPECT_EQ(to_lower("İ"), "i\u0307");  // grows: one unit becomes two
  EXPECT_EQ(to_lower("A\xff"), "a\uFFFD");
}

TEST(Text, FileExtensions) {
  struct Case {
    std::string_view path, ext;
    bool has;
  };
  // The extension must follow a dot in the last path component and cannot be the whole name, so
  // ".wsz" and "/x.png/shot" have none.
  for (const Case& c : {Case{"a.wsz", "wsz", true}, Case{"A.WSZ", "wsz", true}, Case{"/x.y/shot.PNG", "png", true},
                        Case{".wsz", "wsz", false}, Case{"/skins/.wsz", "wsz", false}, Case{"a.wszx", "wsz", false},
                        Case{"/x.png/shot", "png", false}, Case{"noext", "png", false}}) {
    EXPECT_EQ(has_extension(c.path, c.ext), c.has) << c.path;
  }
}

TEST(Utf8, LossyDecodingReplacesMaximalIllFormedSubsequences) {
  struct Case {
    std::string_view in, out;
  };
  // Each maximal ill-formed run becomes one U+FFFD: a cut three-byte start gives one, while
  // "\xc0\xaf" and a surrogate give one per byte.
  for (const Case& c : {Case{"ok", "ok"}, Case{"\xe2\x82", "\uFFFD"}, Case{"\xe2\x82x", "\uFFFDx"},
                        Case{"\xc0\xaf", "\uFFFD\uFFFD"}, Case{"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
                        Case{"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}, Case{"\xf0\x9f\x98", "\uFFFD"}}) {
    EXPECT_EQ(to_lossy_utf8(c.in), c.out);
  }
  EXPECT_TRUE(is_valid_utf8("😀"));
  EXPECT_FALSE(is_valid_utf8("\x80"));
}

TEST(Utf8, CharactersWalkTheTextWithTheirOffsets) {
  struct Step {
    std::size_t pos;
    char32_t cp;
    std::size_t len;
    bool valid;
  };
  // ASCII, a two-byte character, a lone continuation byte, a cut-off
  // three-byte sequence, ASCII.
  const std::string_view text = "a\xC3\xA9\x80\xE2\x82z";
  // The lone 0x80 is one invalid byte, and the cut E2 82 is one invalid character two bytes long.
  const Step expected[] = {{0, U'a', 1, true}, {1, 0xE9, 2, true}, {3, 0xFFFD, 1, false},
                           {4, 0xFFFD, 2, false}, {6, U'z', 1, true}};
  std::size_t n = 0;
  for (const Utf8At c : Utf8Chars(text)) {
    ASSERT_LT(n, std::size(expected));
    EXPECT_EQ(c.pos, expected[n].pos) << n;
    EXPECT_EQ(c.cp, expected[n].cp) << n;
    EXPECT_EQ(c.len, expected[n].len) << n;
    EXPECT_EQ(c.valid, expected[n].valid) << n;
    ++n;
  }
  EXPECT_EQ(n, std::size(expected));
  // From an offset; past the end and in an empty text there is nothing.
  EXPECT_EQ((*Utf8Chars(text, 6).begin()).cp, U'z');
  // Offset 7 is the text's end, so the walk yields nothing.
  EXPECT_TRUE(Utf8Chars(text, 7).begin() == std::default_sentinel);
  EXPECT_TRUE(Utf8Chars("").begin() == std::default_sentinel);
  // The character before an end, never below the floor.
  EXPECT_EQ(decode_utf8_before(text, 3).cp, 0xE9u);
  EXPECT_FALSE(decode_utf8_before(text, 6).valid);
  EXPECT_EQ(decode_utf8_before("\xC3\xA9", 2, 1).len, 1u);
}

}  // namespace
}  // namespace trovik
