/*
 * Checks the seal: `seal_state` wraps a text in a two-field JSON message whose "ct" field holds
 * the base64url-encoded sealed bytes, and `open_message` turns those bytes back into the exact
 * text. The tests also cover the sealed size, which `sealed_state_size` predicts from the text's
 * length, and each way opening refuses input.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/base64.h"
#include "core/base/json.h"
#include "src/link/seal.h"

namespace trovik {
namespace {

LinkKey key_of(std::uint8_t fill) {
  LinkKey k;
  k.fill(fill);
  return k;
}

// Takes the "ct" field out of a sealed message; it dereferences both results, so a message without
// that field fails the test at once.
std::string payload_of(const std::string& message) { return *json_string(*parse_json(message), "ct"); }

TEST(Seal, StateOpensToTheExactTextAndEverySealDiffers) {
  const LinkKey key = key_of(7);
  const std::string text = R"({"agents":[],"tally":"no agents","x":"é…"})";
  auto a = seal_state(key, text);
  auto b = seal_state(key, text);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  const auto doc = parse_json(*a);
  ASSERT_TRUE(doc);
  EXPECT_EQ(*json_string(*doc, "t"), "state");
  EXPECT_EQ(doc->size(), 2u);
  EXPECT_TRUE(a->starts_with(R"({"ct":")"));
  auto opened = open_message(key, payload_of(*a));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, text);
  EXPECT_EQ(*open_message(key, payload_of(*b)), text);
  // The nonces differ, not only the texts.
  const auto na = *base64url_decode(payload_of(*a));
  const auto nb = *base64url_decode(payload_of(*b));
  EXPECT_FALSE(std::equal(na.begin(), na.begin() + kNonceBytes, nb.begin()));
}

TEST(Seal, SealedSizeIsKnownBeforehand) {
  const LinkKey key = key_of(1);
  // 153556 and 153557 sit on either side of a sealed size of 204800 bytes, where one more byte of
  // text adds one sealed byte.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 100u, 153556u, 153557u}) {
    auto sealed = seal_state(key, std::string(n, 'a'));
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), sealed_state_size(n)) << n;
  }
  EXPECT_EQ(sealed_state_size(153556), 204800u);
  EXPECT_EQ(sealed_state_size(153557), 204801u);
}

TEST(Seal, OpeningRefusesWhatDoesNotDecodeOrVerify) {
  const LinkKey key = key_of(3);
  auto empty = seal_payload(key, {});
  ASSERT_TRUE(empty);
  // Even an empty payload seals to 28 bytes, so dropping one byte gives "too short".
  EXPECT_EQ(base64url_decode(*empty)->size(), 28u);
  auto opened = open_message(key, *empty);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "");

  std::vector<std::uint8_t> bytes = *base64url_decode(*empty);
  bytes.pop_back();
  EXPECT_EQ(open_message(key, base64url_encode(bytes)).error(), "too short");
  EXPECT_EQ(open_message(key, "").error(), "too short");

  const std::string msg = "{\"type\":\"seen\"}";
  auto sealed = seal_payload(key, std::span(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()));
  ASSERT_TRUE(sealed);
  EXPECT_FALSE(open_message(key, *sealed + "="));  // padding is the decoder's to refuse
  EXPECT_FALSE(open_message(key, "a+b/"));
  EXPECT_EQ(open_message(key_of(4), *sealed).error(), "wrong key or damaged message");
  const std::vector<std::uint8_t> good = *base64url_decode(*sealed);
  // Flipping every fifth bit, nonce included, must always fail verification rather than open to
  // other text.
  for (std::size_t bit = 0; bit < good.size() * 8; bit += 5) {
    std::vector<std::uint8_t> bad = good;
    bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_EQ(open_message(key, base64url_encode(bad)).error(), "wrong key or damaged message") << bit;
  }
}

TEST(Seal, NowIsUnixMilliseconds) {
  const std::uint64_t now = now_ms();
  // A value in seconds would be near 1.7e9, far under this bound.
  EXPECT_GT(now, 1'600'000'000'000u);
  EXPECT_LT(now, 4'000'000'000'000u);
}

}  // namespace
}  // namespace trovik
