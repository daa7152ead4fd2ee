// The phone page's theme: contrast rules, scheme, and the skin's strip.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>

#include "src/remote/phone_theme.h"

namespace trovik {
namespace {

// White and black are the two ends of the contrast scale: by the WCAG formula (1 + 0.05) / (0 +
// 0.05) they give 21:1, the largest ratio there is.
constexpr Rgba kWhite = rgb(0xffffff);
constexpr Rgba kBlack = rgb(0x000000);

// The ratio puts the lighter colour on top, so both argument orders give 21. 0x777777 on white
// lands at 4.48, just under the usual 4.5 bar.
TEST(PhoneTheme, ContrastRatiosFollowWcag) {
  EXPECT_NEAR(contrast_ratio(kWhite, kBlack), 21.0f, 1e-4f);
  EXPECT_NEAR(contrast_ratio(kBlack, kWhite), 21.0f, 1e-4f);
  EXPECT_NEAR(contrast_ratio(rgb(0x777777), kWhite), 4.48f, 0.01f);
  EXPECT_FLOAT_EQ(relative_luminance(kWhite), 1.0f);
}

// With no targets, min_contrast gives the largest float, so every colour passes. contrast_pick
// then returns its first colour as it is.
TEST(PhoneTheme, EmptyTargetsPassEverything) {
  EXPECT_EQ(min_contrast({}, rgb(0x123456)), std::numeric_limits<float>::max());
  EXPECT_EQ(contrast_pick(rgb(0x123456), rgb(0xffffff), {}), rgb(0x123456));
}

TEST(PhoneTheme, PickKeepsNudgesFallsBackOrGoesToTheExtreme) {
  // Two dark backgrounds, each needing 4.5:1. The picked colour must meet both.
  const std::array<ContrastTarget, 2> dark = {{{rgb(0x16181b), 4.5f}, {rgb(0x2a2d32), 4.5f}}};
  // Already readable: unchanged.
  EXPECT_EQ(contrast_pick(rgb(0xc9ced6), rgb(0xd7dce2), dark), rgb(0xc9ced6));
  // A dim grey nudged toward white by tenths: the first blend that passes.
  const Rgba nudged = contrast_pick(rgb(0x606060), rgb(0x000000), dark);
  // The pick's nudge must equal what contrast_step finds stepping in tenths from 0 to 5 toward
  // white: the first blend that meets every target.
  const auto step = contrast_step(rgb(0x606060), kWhite, 0, 5, dark);
  ASSERT_TRUE(step);
  EXPECT_EQ(nudged, *step);
  // The result is compared with 1, not 4.5, so min_contrast measures each ratio against its own
  // target's need. At 1 or above, every target is met.
  EXPECT_GE(min_contrast(dark, nudged), 1.0f);
  EXPECT_LT(min_contrast(dark, rgb(0x606060)), 1.0f);
  // Too far even halfway: the fallback when it passes.
  EXPECT_LT(min_contrast(dark, rgb(0x888888)), 1.0f) << "0x101010 halfway to white";
  // Halfway from 0x10 to 0xff is 16 + 239 × 5/10 = 135.5, which rounds to 136, or 0x88. That still
  // fails, so the second colour, which passes, is taken.
  EXPECT_EQ(contrast_pick(rgb(0x101010), rgb(0xd7dce2), dark), rgb(0xd7dce2));
  // Nothing but the extreme passes: 21:1 is the most there is.
  const std::array<ContrastTarget, 1> impossible = {{{rgb(0x000000), 20.5f}}};
  // Only white reaches 20.5:1 on black. Neither input nor fallback does, so the pick goes to that
  // extreme.
  EXPECT_EQ(contrast_pick(rgb(0x202020), rgb(0x303030), impossible), kWhite);
  const std::array<ContrastTarget, 1> on_white = {{{kWhite, 20.5f}}};
  // The same holds in mirror: on white, only black passes.
  EXPECT_EQ(contrast_pick(rgb(0xe0e0e0), rgb(0xd0d0d0), on_white), kBlack);
  // A blend rounds half away from zero: 0 + 255 × 5/10 = 127.5 → 128.
  const std::array<ContrastTarget, 1> mid = {{{kBlack, 5.0f}}};
  // Start and end are both 5, so only the halfway blend is tried.
  const auto half = contrast_step(kBlack, kWhite, 5, 5, mid);
  ASSERT_TRUE(half);
  EXPECT_EQ(*half, rgb(0x808080));
}

TEST(PhoneTheme, BuiltInLooksHaveNoStripAndTheirScheme) {
  for (std::string_view look : {"classic", "amber", "ice"}) {
    // With a null second argument no strip is produced. The JSON keeps just the scheme and the
    // colours.
    const Json theme = phone_theme(look_palette(look), nullptr).to_json();
    EXPECT_FALSE(theme.contains("strip")) << look;
    EXPECT_EQ(theme["scheme"], "dark") << look;
    // There are twelve keys. Every one but scheme is a seven-character "#rrggbb" string.
    EXPECT_EQ(theme.size(), 12u);
    for (const auto& [key, value] : theme.items()) {
      if (key == "scheme") continue;
      EXPECT_TRUE(value.get<std::string>().size() == 7 && value.get<std::string>()[0] == '#') << key;
    }
  }
  Palette light = look_palette("classic");
  // A white background is enough to turn the scheme to light.
  light.bg = kWhite;
  EXPECT_EQ(phone_theme(light, nullptr).to_json()["scheme"], "light");
  const Json classic = phone_theme(look_palette("classic"), nullptr).to_json();
  EXPECT_EQ(classic["bg"], "#16181b");
  EXPECT_EQ(classic["fg"], "#c9ced6") << "readable already: published unchanged";
}

// Builds a deterministic test image. The plain one puts x and y into red and green, which wrap at
// 256, so later checks compare against titlebar.at and not against coordinates.
RgbaImage filled(std::uint32_t w, std::uint32_t h, bool noisy) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // A linear congruential step in 32-bit unsigned arithmetic, which wraps. Its top three bytes
      // give each noisy pixel.
      seed = seed * 1103515245 + 12345;
      image.set(x, y, noisy ? Rgba{static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                                   static_cast<std::uint8_t>(seed >> 8), 255}
                            : Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 9, 255});
    }
  }
  return image;
}

TEST(PhoneTheme, StripIsTheWindowshadeRegionAsPng) {
  const RgbaImage titlebar = filled(344, 87, false);
  const auto url = strip_data_url(titlebar);
  ASSERT_TRUE(url);
  ASSERT_TRUE(url->starts_with("data:image/png;base64,"));
  // Base64 output is a multiple of 4 long, so the whole URL's length mod 4 equals the 22-character
  // prefix's length mod 4.
  EXPECT_EQ(url->size() % 4, std::string_view("data:image/png;base64,").size() % 4);
  // Decoded, it is the 275 × 14 region at (27, 29).
  const std::string_view b64 = std::string_view(*url).substr(22);
  std::string png;
  std::uint32_t acc = 0;
  int bits = 0;
  // A small base64 decoder. Each character adds 6 bits, and a byte is emitted whenever 8 are
  // pending, so four characters (24 bits) give three bytes. Padding ends the loop, and overflow of
  // acc only drops bits already emitted.
  for (char c : b64) {
    if (c == '=') break;
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    acc = (acc << 6) | static_cast<std::uint32_t>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      png += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  int w = 0, h = 0, channels = 0;
  // The last argument 4 asks stb_image for RGBA whatever the PNG holds, which matches the
  // 4-bytes-per-pixel copy below.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                          &w, &h, &channels, 4);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  const RgbaImage strip{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                        std::vector<std::uint8_t>(pixels, pixels + std::size_t{4} * w * h)};
  stbi_image_free(pixels);
  EXPECT_EQ(strip.width, 275u);
  EXPECT_EQ(strip.height, 14u);
  EXPECT_EQ(strip.at(0, 0), titlebar.at(27, 29));
  // The far corner maps to (27 + 274, 29 + 13) = (301, 42), so the strip is the full 275 × 14
  // region with no offset error.
  EXPECT_EQ(strip.at(274, 13), titlebar.at(301, 42));

  // A smaller image gives what there is; one with nothing there, no strip.
  EXPECT_TRUE(strip_data_url(filled(40, 35, false)));
  // Width 27 leaves nothing at x ≥ 27, so there is no region to crop.
  EXPECT_FALSE(strip_data_url(filled(27, 87, false)));
  // Noise does not compress: past 8192 bytes it is left out.
  EXPECT_FALSE(strip_data_url(filled(344, 87, true)));
  Palette p = look_palette("classic");
  EXPECT_FALSE(phone_theme(p, nullptr).strip);
}

}  // namespace
}  // namespace trovik
