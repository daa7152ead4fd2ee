/*
 * Reads an image's width and height from the header of a PNG or BMP without decoding pixels, and
 * enlarges an RGBA image fourfold by repeating pixels. read_image_size picks the parser from the
 * leading bytes. Each parser checks the header length before the unchecked little- or big-endian
 * readers touch it.
 */
#include "src/wsz/image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace trovik {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// No bounds check: callers test the length first.
std::uint32_t le32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t be32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

std::expected<ImageSize, std::string> bmp_size(std::string_view b) {
  // File header (14 bytes), then the DIB header whose first field is its size.
  if (b.size() < 18) return std::unexpected("truncated bmp header");
  const std::uint32_t dib = le32(b, 14);
  if (dib == 12) {
    // The old core header: unsigned 16-bit width and height, rows bottom-up.
    if (b.size() < 22) return std::unexpected("truncated bmp header");
    // In this header the 16-bit width and height sit at 18 and 20, so 22 bytes are needed.
    return ImageSize{le16(b, 18), le16(b, 20)};
  }
  // Sizes from 1 to 39, other than 12, are refused. Any size of 40 or more is read as the 40-byte
  // layout.
  if (dib < 40) return std::unexpected(fmt::format("unsupported bmp header size {}", dib));
  if (b.size() < 26) return std::unexpected("truncated bmp header");
  const auto width = static_cast<std::int32_t>(le32(b, 18));
  const auto height = static_cast<std::int32_t>(le32(b, 22));
  if (width < 0) return std::unexpected(fmt::format("bmp header declares a negative width {}", width));
  // A negative height marks rows stored from the top; the size is its magnitude.
  const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows)};
}

std::expected<ImageSize, std::string> png_size(std::string_view b) {
  // Signature, then the IHDR chunk: length, type, width, height (big-endian).
  if (b.size() < 24) return std::unexpected("truncated png header");
  if (b.substr(12, 4) != "IHDR") return std::unexpected("png does not start with its IHDR chunk");
  return ImageSize{be32(b, 16), be32(b, 20)};
}

}  // namespace

std::expected<ImageSize, std::string> read_image_size(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) return png_size(bytes);
  // BMP is tried only when the PNG signature does not match.
  if (bytes.starts_with("BM")) return bmp_size(bytes);
  return std::unexpected("not a bmp or png image");
}

RgbaImage upscale_4x(const RgbaImage& image) {
  constexpr std::size_t k = 4;
  RgbaImage out{static_cast<std::uint32_t>(image.width * k), static_cast<std::uint32_t>(image.height * k), {}};
  // Pixel data shorter than width × height × 4 gives an empty image instead of reading past the
  // buffer.
  if (image.pixels.size() < std::size_t{image.width} * image.height * 4) return {};
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  const std::size_t src_row = std::size_t{image.width} * 4;
  const std::size_t dst_row = src_row * k;
  for (std::size_t y = 0; y < image.height; ++y) {
    std::uint8_t* first = out.pixels.data() + y * k * dst_row;
    const std::uint8_t* src = image.pixels.data() + y * src_row;
    for (std::size_t x = 0; x < image.width; ++x) {
      // Each source pixel fills four adjacent destination pixels of the block's first row: a 2×1
      // image becomes an 8-pixel row.
      for (std::size_t i = 0; i < k; ++i) std::memcpy(first + (x * k + i) * 4, src + x * 4, 4);
    }
    // The finished first row is copied into the three rows below it, so 2×1 becomes 8×4 in 128
    // bytes.
    for (std::size_t i = 1; i < k; ++i) std::memcpy(first + i * dst_row, first, dst_row);
  }
  return out;
}

}  // namespace trovik
