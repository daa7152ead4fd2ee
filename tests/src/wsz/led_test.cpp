/*
 * Tests the status lamp. led_pulse fades a colour along a sine of time, and led_colour picks the
 * lamp's colour for an AgentStatus, from the palette or, when a skin is given, from its viscolors
 * made readable against the text background. plain_led_shapes and skin_led_squares lay the lamp
 * out as discs or as 2 × 2 squares. The colours are premultiplied, and premultiplied_to_imu32
 * turns them back into straight alpha.
 */
#include "src/wsz/led.h"

#include <gtest/gtest.h>

namespace trovik {
namespace {

// The palette every case below compares against.
const Palette kClassic = look_palette("classic");

// Times at which sin(2π hz t) is 1, 0 and −1 for the two pulse rates.
constexpr double kBlockedPeak = 0.125, kBlockedTrough = 0.375;
// With the 2 Hz rate passed to led_pulse below, 2 × 0.125 is a quarter cycle (the peak) and 2 ×
// 0.375 three quarters (the trough).
constexpr double kWorkingPeak = 0.3125;

// A skin without text.bmp whose title bar is one colour, so the text
// background is that colour.
SkinImages plain_skin(Rgba titlebar_colour) {
  // A 302 × 56 title bar filled with one colour and with no text.bmp, so the text background the
  // LED code sees is that colour.
  SkinImages skin;
  skin.titlebar.width = 302;
  skin.titlebar.height = 56;
  skin.titlebar.pixels.resize(302 * 56 * 4);
  for (std::size_t i = 0; i < skin.titlebar.pixels.size(); i += 4) {
    skin.titlebar.pixels[i] = titlebar_colour.r;
    skin.titlebar.pixels[i + 1] = titlebar_colour.g;
    skin.titlebar.pixels[i + 2] = titlebar_colour.b;
    skin.titlebar.pixels[i + 3] = 255;
  }
  skin.viscolors = kDefaultViscolors;
  return skin;
}

// Amber is (224, 160, 32). Without a skin the sine scales every channel and alpha: 0.55 at t = 0
// gives 123.2, 88, 17.6 and 140.25, rounded; 0.1 gives alpha 25.5, rounded to 26. With a skin the
// trough is 0.37 of (239, 49, 16), giving 88.4, 18.1 and 5.9, truncated, while alpha stays 255.
TEST(LedPulse, FadesToTransparentWithoutASkinAndStaysOpaqueWithOne) {
  struct Case {
    const char* what;
    bool skin;
    double t;
    Rgba colour, expected;
  };
  const Rgba amber = rgb(0xe0a020);
  const Case cases[] = {
      {"plain peak", false, kBlockedPeak, amber, amber},
      {"plain middle: × 0.55, rounded", false, 0.0, amber, {123, 88, 18, 140}},
      {"plain trough: a tenth, nearly transparent", false, kBlockedTrough, amber, {22, 16, 3, 26}},
      {"skin peak", true, kBlockedPeak, rgb(0xef3110), rgb(0xef3110)},
      {"skin trough: 37 %, truncated, opaque", true, kBlockedTrough, rgb(0xef3110), {88, 18, 5, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(led_pulse(c.skin, c.t, c.colour, 2.0), c.expected) << c.what;
}

// No skin (nullptr): colours come from the palette, and the second member says whether the lamp is
// lit; only unknown is unlit.
TEST(LedColour, PaletteColoursWithoutASkin) {
  struct Case {
    AgentStatus status;
    bool attention;
    double t;
    LedColour expected;
  };
  const Case cases[] = {
      {AgentStatus::blocked, true, kBlockedPeak, {kClassic.amber, true}},
      {AgentStatus::blocked, true, kBlockedTrough, {{22, 16, 3, 26}, true}},
      {AgentStatus::done, true, 0, {kClassic.lcd, true}},
      {AgentStatus::done, false, 0, {kClassic.lcd_dim, true}},
      {AgentStatus::working, false, kWorkingPeak, {kClassic.lcd, true}},
      {AgentStatus::idle, false, 0, {kClassic.lcd_dim, true}},
      {AgentStatus::idle, true, 0, {kClassic.lcd_dim, true}},
      {AgentStatus::unknown, false, 0, {kClassic.dim, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(led_colour(kClassic, nullptr, c.status, c.attention, c.t), c.expected)
        << static_cast<int>(c.status) << " attention " << c.attention;
  }
}

// Every case uses a pulse peak, so the blocked lamp shows its full colour rather than a faded one.
TEST(LedColour, ViscoloursReadableAgainstTheTextBackground) {
  struct Case {
    const char* what;
    Rgba background;
    AgentStatus status;
    bool attention;
    LedColour expected;
  };
  const Case cases[] = {
      // The default viscolor list on black: red, white, green, dark green.
      {"blocked", rgb(0), AgentStatus::blocked, true, {rgb(0xef3110), true}},
      {"done unseen", rgb(0), AgentStatus::done, true, {rgb(0xffffff), true}},
      // #188408 is lightened to #5da852 first, then × 0.6.
      {"done seen", rgb(0), AgentStatus::done, false, {rgb(0x376431), true}},
      {"working", rgb(0), AgentStatus::working, false, {rgb(0x39b510), true}},
      {"idle", rgb(0), AgentStatus::idle, false, {rgb(0x376431), true}},
      {"unknown: v[1] as it is", rgb(0), AgentStatus::unknown, false, {rgb(0x182129), false}},
      {"white on white is darkened", rgb(0xffffff), AgentStatus::done, true, {rgb(0x7c7c7c), true}},
  };
  for (const Case& c : cases) {
    const SkinImages skin = plain_skin(c.background);
    const double t = c.status == AgentStatus::working ? kWorkingPeak : kBlockedPeak;
    // In "done seen" the 0.6 scaling truncates: 0x5d, 0xa8, 0x52 become 55.8, 100.8 and 49.2, then
    // 0x37, 0x64, 0x31.
    EXPECT_EQ(led_colour(kClassic, &skin, c.status, c.attention, t), c.expected) << c.what;
  }
}

TEST(LedShapes, PlainLampLitAndUnlit) {
  const LedColour lit{kClassic.lcd, true};
  const std::vector<LedDisc> expected_lit = {
      {{10, 20}, 5.0f, {27, 56, 16, 56}, 0},               // halo: × 0.22, rounded
      {{10, 20}, 3.2f, kClassic.lcd, 0},                   // lamp
      {{9.2f, 19.2f}, 1.0f, {150, 150, 150, 150}, 0},      // highlight
      {{10, 20}, 3.6f, {0, 0, 0, 160}, 1.0f},              // rim
  };
  EXPECT_EQ(plain_led_shapes(10, 20, lit), expected_lit);
  // Unlit: a quarter-strength disc (truncated) and the rim, no halo.
  const std::vector<LedDisc> expected_unlit = {
      {{10, 20}, 3.2f, {34, 36, 38, 63}, 0},
      {{10, 20}, 3.6f, {0, 0, 0, 160}, 1.0f},
  };
  // The quarter-strength alpha is 255 × 0.25 = 63.75, truncated to 63.
  EXPECT_EQ(plain_led_shapes(10, 20, {kClassic.dim, false}), expected_unlit);
}

TEST(LedShapes, SkinLampOriginOnEvenPixels) {
  struct Case {
    float x, y, ox, oy;
  };
  // Every expected origin is even, whether the lamp's position is odd or even; small positions
  // give negative origins.
  for (const Case& c : {Case{100, 15, 96, 10}, Case{102, 15, 98, 10}, Case{101, 16, 96, 12}, Case{3, 4, -2, -2},
                        Case{4, 6, -2, 2}}) {
    const ImVec2 o = skin_led_origin(c.x, c.y);
    EXPECT_EQ(o.x, c.ox) << c.x;
    EXPECT_EQ(o.y, c.oy) << c.y;
  }
}

TEST(LedShapes, SkinLampRimCoreAndHighlight) {
  const Rgba green = rgb(0x39b510);
  const std::vector<LedSquare> lit = skin_led_squares(100, 15, {green, true});
  // Twelve rim squares, then a 3 × 3 core, then one highlight square on the core's first square,
  // in that order.
  ASSERT_EQ(lit.size(), 22u);
  const Rgba rim{0, 0, 0, 170};
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(lit[i].colour, rim) << i;
  for (std::size_t i = 12; i < 21; ++i) EXPECT_EQ(lit[i].colour, green) << i;
  // Rim: first (2,0), last (6,8); core from (2,2); all squares 2 × 2.
  EXPECT_EQ(lit[0], (LedSquare{{98, 10}, {100, 12}, rim}));
  EXPECT_EQ(lit[11], (LedSquare{{102, 18}, {104, 20}, rim}));
  EXPECT_EQ(lit[12], (LedSquare{{98, 12}, {100, 14}, green}));
  EXPECT_EQ(lit[20], (LedSquare{{102, 16}, {104, 18}, green}));
  // Halfway from (57, 181, 16) to white is 156, 218 and 135.5, truncated to 0x9c, 0xda and 0x87.
  EXPECT_EQ(lit[21], (LedSquare{{98, 12}, {100, 14}, rgb(0x9cda87)}));  // halfway to white

  // Unlit: the raw colour at 30 % inside the rim, no highlight.
  const std::vector<LedSquare> unlit = skin_led_squares(100, 15, {rgb(0x182129), false});
  ASSERT_EQ(unlit.size(), 21u);
  // Thirty per cent of (24, 33, 41) is 7.2, 9.9 and 12.3, truncated to 7, 9 and 12, and the alpha
  // is 255.
  for (std::size_t i = 12; i < 21; ++i) EXPECT_EQ(unlit[i].colour, (Rgba{7, 9, 12, 255})) << i;
}

// Each channel becomes channel × 255 / alpha, rounded: 22 × 255 / 26 = 215.8 gives 216; zero alpha
// gives zero rather than dividing.
TEST(LedShapes, PremultipliedColoursBecomeStraightAlpha) {
  EXPECT_EQ(premultiplied_to_imu32({22, 16, 3, 26}), IM_COL32(216, 157, 29, 26));
  EXPECT_EQ(premultiplied_to_imu32({150, 150, 150, 150}), IM_COL32(255, 255, 255, 150));
  EXPECT_EQ(premultiplied_to_imu32(rgb(0x7cff4a)), IM_COL32(0x7c, 0xff, 0x4a, 255));
  EXPECT_EQ(premultiplied_to_imu32({0, 0, 0, 0}), IM_COL32(0, 0, 0, 0));
  // A channel above alpha (not premultiplied) is clamped, not wrapped.
  EXPECT_EQ(premultiplied_to_imu32({200, 0, 0, 100}), IM_COL32(255, 0, 0, 100));
}

}  // namespace
}  // namespace trovik
