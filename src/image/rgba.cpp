/*
 * Checks an image's size against its buffer and reads or writes single pixels; each access first
 * checks the buffer holds width × height pixels.
 */
#include "src/image/rgba.h"

#include <algorithm>
#include <cstddef>

namespace trovik {

bool RgbaImage::valid() const {
  if (width == 0 || height == 0 || pixels.size() % 4 != 0) return false;
  const std::size_t count = pixels.size() / 4;
  // A 2×3 image needs 24 bytes: 6 pixels, 6 % 2 == 0 and 6 / 2 == 3.
  return count % width == 0 && count / width == height;
}

Rgba RgbaImage::at(std::int64_t x, std::int64_t y) const {
  // A buffer that is too short also gives opaque black, so nothing is read past its end.
  if (width == 0 || height == 0 || pixels.size() < std::size_t{width} * height * 4) return {0, 0, 0, 255};
  x = std::clamp<std::int64_t>(x, 0, width - 1);
  y = std::clamp<std::int64_t>(y, 0, height - 1);
  const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void RgbaImage::set(std::uint32_t x, std::uint32_t y, Rgba c) {
  if (x >= width || y >= height || pixels.size() < std::size_t{width} * height * 4) return;
  std::uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * 4;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

}  // namespace trovik
