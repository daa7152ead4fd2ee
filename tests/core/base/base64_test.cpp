/*
 * Tests the base64 encoders and the URL-safe decoder against fixed pairs. The URL-safe form is
 * checked both ways without padding, including a 32-byte key. Its decoder must refuse padding, the
 * standard alphabet, white space, impossible lengths, set unused bits and non-ASCII input. The
 * standard form is checked for encoding only, padded to a multiple of four.
 */
#include "core/base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trovik {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64Url, EncodesWithoutPaddingAndRoundTrips) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // Three bytes give four characters, and a tail of one or two bytes gives two or three, so the
  // five bytes of "fooba" give 4 + 3 = 7.
  const Case cases[] = {
      {bytes_of(""), ""},
      {bytes_of("f"), "Zg"},
      {bytes_of("fo"), "Zm8"},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foob"), "Zm9vYg"},
      {bytes_of("fooba"), "Zm9vYmE"},
      {bytes_of("foobar"), "Zm9vYmFy"},
      {{0xfb, 0xff}, "-_8"},
      {{0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8b, 0x30, 0xd3, 0x8f, 0x41, 0x14, 0x93, 0x51, 0x55, 0x97,
        0x61, 0x96, 0x9b, 0x71, 0xd7, 0x9f, 0x82, 0x18, 0xa3, 0x92, 0x59, 0xa7, 0xa2, 0x9a, 0xab, 0xb2, 0xdb, 0xaf,
        0xc3, 0x1c, 0xb3, 0xd3, 0x5d, 0xb7, 0xe3, 0x9e, 0xbb, 0xf3, 0xdf, 0xbf},
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64url_encode(c.bytes), c.text);
    auto decoded = base64url_decode(c.text);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.bytes) << c.text;
  }
}

TEST(Base64Url, ThirtyTwoBytesAreFortyThreeCharacters) {
  std::vector<std::uint8_t> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 5);
  const std::string text = base64url_encode(key);
  // 32 bytes are ten full groups (40 characters) plus two bytes left over (3 characters), 43 in
  // all.
  EXPECT_EQ(text.size(), 43u);
  EXPECT_EQ(base64url_decode(text).value(), key);
}

TEST(Base64Url, DecodingIsStrict) {
  // "Zh" differs from "Zg", the encoding of "f", only in bits that no byte uses.
  const char* refused[] = {
      "Zg==",      // padding
      "Zm8=",      // padding
      "Zm9v=",     // stray padding
      "Zm+v",      // standard alphabet
      "Zm/v",      // standard alphabet
      "Zm9 v",     // space
      "Zm9v\n",    // line break
      "Z",         // no byte string encodes to one character
      "Zm9vY",     // nor to 4k + 1
      "Zh",        // unused bits set
      "Zm9",       // unused bits set
      "\xc3\xa9",  // not ASCII
  };
  for (const char* text : refused) EXPECT_FALSE(base64url_decode(text)) << text;
}

TEST(Base64, StandardAlphabetIsPaddedToFourCharacters) {
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {bytes_of(""), ""},
      {bytes_of("f"), "Zg=="},
      {bytes_of("fo"), "Zm8="},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foobar"), "Zm9vYmFy"},
      {{0xfb, 0xff}, "+/8="},
      {{0x89, 'P', 'N', 'G'}, "iVBORw=="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(bytes), text);
}

}  // namespace
}  // namespace trovik
