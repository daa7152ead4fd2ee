// The built-in icon; no display needed.

#include <gtest/gtest.h>

#include <array>

#include "src/gui/icon.h"
#include "src/image/encode.h"

namespace trovik {
namespace {

// Checks the built-in icon from trovik_icon: a valid 256×256 RGBA image with transparent corners
// and an opaque middle. It has three lit spots whose strongest channels read as red, amber and
// green, it comes out byte-identical on a second call, and it encodes to a PNG under 64 KiB.
TEST(IconTest, IsA256SquareTileWithThreeLights) {
  const RgbaImage icon = trovik_icon();
  ASSERT_TRUE(icon.valid());
  ASSERT_EQ(icon.width, 256U);
  ASSERT_EQ(icon.height, 256U);
  auto px = [&](int x, int y) {
    // Pixels are row-major with four bytes each, so (80, 131) starts at byte (131 × 256 + 80) × 4
    // = 134464.
    const std::uint8_t* p = &icon.pixels[(static_cast<std::size_t>(y) * 256 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0)[3], 0) << "corners are transparent";
  EXPECT_EQ(px(255, 255)[3], 0);
  EXPECT_EQ(px(128, 40)[3], 255) << "the tile is opaque";
  // The lights: red, amber, green from left to right.
  const auto red = px(80, 131), amber = px(122, 131), green = px(164, 131);
  EXPECT_GT(red[0], red[1] + 80);
  EXPECT_GT(amber[0], amber[2] + 80);
  EXPECT_GT(amber[1], amber[2] + 60);
  EXPECT_GT(green[1], green[0] + 60);
  EXPECT_EQ(trovik_icon().pixels, icon.pixels) << "the same picture every time";
  auto png = encode_png(icon);
  ASSERT_TRUE(png);
  EXPECT_LT(png->size(), 64U * 1024) << "a small picture";
}

}  // namespace
}  // namespace trovik
