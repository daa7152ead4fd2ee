// The QR code image of a phone link: size, margin and finder patterns.

#include <gtest/gtest.h>

#include <string>

#include "src/remote/qr_image.h"

namespace trovik {
namespace {

bool dark(const RgbaImage& image, std::uint32_t col, std::uint32_t row) {
  return image.at(8 + 4 * col + 1, 8 + 4 * row + 2) == rgb(0x000000);
}

TEST(QrImage, PhoneLinkAtLevelM) {
  const auto image = qr_image("http://192.168.1.20:7373/?t=0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(image);
  // 60 bytes at level M need version 4: 33 modules.
  EXPECT_EQ(image->width, 4u * 33 + 16);
  EXPECT_EQ(image->height, image->width);
  for (std::uint32_t i = 0; i < image->width; ++i) {
    for (std::uint32_t m = 0; m < 8; ++m) {
      EXPECT_EQ(image->at(i, m), rgb(0xffffff));
      EXPECT_EQ(image->at(m, i), rgb(0xffffff));
      EXPECT_EQ(image->at(image->width - 1 - m, i), rgb(0xffffff));
    }
  }
  // The three finder patterns: a dark ring of 7, a light ring, a dark 3 × 3 core.
  for (const auto& [c0, r0] : {std::pair{0u, 0u}, std::pair{26u, 0u}, std::pair{0u, 26u}}) {
    EXPECT_TRUE(dark(*image, c0, r0));
    EXPECT_TRUE(dark(*image, c0 + 6, r0 + 6));
    EXPECT_FALSE(dark(*image, c0 + 1, r0 + 1));
    EXPECT_TRUE(dark(*image, c0 + 3, r0 + 3));
  }
  EXPECT_FALSE(dark(*image, 32, 32 - 7)) << "no finder pattern bottom right";
}

TEST(QrImage, TooLongTextGivesNone) {
  EXPECT_FALSE(qr_image(std::string(3000, 'x')));
  EXPECT_TRUE(qr_image(std::string(2000, 'x')));
}

}  // namespace
}  // namespace trovik
