#pragma once
// RGBA images as the skin code keeps them, and the image-file formats a skin
// may use (BMP and PNG, recognised from the data rather than the name).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/image/rgba.h"
#include "src/image/palette.h"

namespace trovik {

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The size an image file declares in its header, read without decoding a
// pixel: BMP (a negative height means top-down rows) or PNG (IHDR).
[[nodiscard]] std::expected<ImageSize, std::string> read_image_size(std::string_view bytes);

// Images larger than this in either direction are refused before decoding;
// skins stop far below it, at 512.
inline constexpr std::uint32_t kMaxDecodedSide = 4096;

// Decodes a BMP (any bit depth, RLE4/RLE8 included) or a PNG to 8-bit RGBA.
[[nodiscard]] std::expected<RgbaImage, std::string> decode_image(std::string_view bytes);

// Each pixel becomes a 4 × 4 block (nearest neighbour).
[[nodiscard]] RgbaImage upscale_4x(const RgbaImage& image);

}  // namespace trovik
