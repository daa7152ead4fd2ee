#pragma once
// Colours and RGBA images: 8 bits a channel, straight (unmultiplied) alpha,
// rows from the top. The skins decode into them, the window shell uploads
// them as textures and hands screenshots out as them.

#include <cstdint>
#include <vector>

namespace trovik {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

[[nodiscard]] constexpr Rgba rgb(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex),
          255};
}

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes

  // A positive size whose pixel buffer holds exactly width * height * 4 bytes.
  [[nodiscard]] bool valid() const;
  // The pixel at (x, y), clamped to the image; black for an empty image.
  [[nodiscard]] Rgba at(std::int64_t x, std::int64_t y) const;
  // Outside the image nothing happens.
  void set(std::uint32_t x, std::uint32_t y, Rgba c);

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace trovik
