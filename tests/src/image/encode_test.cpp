// Image encoding to PNG and BMP, read back with stb_image.

#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "src/image/encode.h"

namespace trovik {
namespace {

// Fills every byte with i * 7 + i / 4 cut to 8 bits (i = 40 gives 290, kept as 34), so
// neighbouring channels and rows differ and any reordering shows; the size is worked out in size_t
// before the vector is made.
RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4);
  return image;
}

TEST(ImageTest, PngRoundTripKeepsEveryPixel) {
  // Sizes cover a single pixel, odd widths and a tall narrow image, each traced by its size on
  // failure.
  for (auto [w, h] : {std::pair{1U, 1U}, {3U, 2U}, {680U, 30U}, {17U, 256U}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const RgbaImage image = gradient(w, h);
    auto png = encode_png(image);
    ASSERT_TRUE(png) << png.error();
    int dw = 0, dh = 0, channels = 0;
    // Asking stb_image for 4 channels makes it return RGBA bytes whatever the file stores, so they
    // can be compared byte for byte.
    stbi_uc* decoded = stbi_load_from_memory(png->data(), static_cast<int>(png->size()), &dw, &dh, &channels, 4);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(dw), w);
    EXPECT_EQ(static_cast<std::uint32_t>(dh), h);
    // Compares all w * h * 4 bytes.
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), decoded));
    stbi_image_free(decoded);
  }
}

TEST(ImageTest, BmpHasItsSignatureAndSize) {
  auto bmp = encode_bmp(gradient(5, 4));
  ASSERT_TRUE(bmp) << bmp.error();
  // More than 54 bytes, the size of the usual BMP file and info headers, so some pixel data must
  // follow them.
  ASSERT_GT(bmp->size(), 54U);
  EXPECT_EQ((*bmp)[0], 'B');
  EXPECT_EQ((*bmp)[1], 'M');
  int w = 0, h = 0, channels = 0;
  stbi_uc* decoded = stbi_load_from_memory(bmp->data(), static_cast<int>(bmp->size()), &w, &h, &channels, 4);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 4);
  stbi_image_free(decoded);
}

TEST(ImageTest, MalformedImagesAreRefused) {
  // A 2x2 image needs exactly 16 bytes, so 15 and 17 are both refused; a zero width is refused
  // even with bytes present, and 4x1 with only 8 bytes is too short.
  const RgbaImage cases[] = {
      {0, 0, {}},
      {2, 2, std::vector<std::uint8_t>(15)},
      {2, 2, std::vector<std::uint8_t>(17)},
      {0, 4, std::vector<std::uint8_t>(16)},
      {4, 1, std::vector<std::uint8_t>(8)},
  };
  for (const RgbaImage& image : cases) {
    EXPECT_FALSE(image.valid());
    EXPECT_FALSE(encode_png(image));
    EXPECT_FALSE(encode_bmp(image));
  }
}

TEST(ImageTest, SavingToAMissingFolderReportsTheError) {
  // The folder is never created, so the save cannot open its file.
  const auto path = std::filesystem::temp_directory_path() / "trovik-no-such-folder" / "shot.png";
  auto saved = save_png(path, gradient(2, 2));
  ASSERT_FALSE(saved);
  // The error text is the operating system's message, followed by its error code.
  EXPECT_EQ(saved.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(save_bmp(path, gradient(2, 2)));
}

TEST(ImageTest, SavedPngReadsBack) {
  // The process id in the name keeps test runs that happen at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("trovik-image-" + std::to_string(::getpid()) + ".png");
  const RgbaImage image = gradient(9, 7);
  ASSERT_TRUE(save_png(path, image));
  int w = 0, h = 0, channels = 0;
  stbi_uc* decoded = stbi_load(path.c_str(), &w, &h, &channels, 4);
  // The file is removed before the checks, so a failed assertion leaves nothing behind.
  std::filesystem::remove(path);
  ASSERT_NE(decoded, nullptr);
  EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), decoded));
  stbi_image_free(decoded);
}

}  // namespace
}  // namespace trovik
