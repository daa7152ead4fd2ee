#include "src/gui/icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace trovik {

namespace {

struct Colour {
  float r, g, b, a;
};

constexpr Colour hex(std::uint32_t rgb, float alpha = 1.0F) {
  return {static_cast<float>((rgb >> 16) & 0xff) / 255.0F, static_cast<float>((rgb >> 8) & 0xff) / 255.0F,
          static_cast<float>(rgb & 0xff) / 255.0F, alpha};
}

// Signed distances in pixels: negative inside the shape.
float round_rect(float x, float y, float cx, float cy, float half_w, float half_h, float radius) {
  const float qx = std::abs(x - cx) - half_w + radius;
  const float qy = std::abs(y - cy) - half_h + radius;
  const float outside = std::hypot(std::max(qx, 0.0F), std::max(qy, 0.0F));
  const float inside = std::min(std::max(qx, qy), 0.0F);
  return outside + inside - radius;
}

float circle(float x, float y, float cx, float cy, float radius) { return std::hypot(x - cx, y - cy) - radius; }

// One pixel of anti-aliasing along every edge.
float coverage(float distance) { return std::clamp(0.5F - distance, 0.0F, 1.0F); }

// Premultiplied "over".
void paint(std::array<float, 4>& dst, Colour c, float cover) {
  const float a = c.a * cover;
  dst[0] = c.r * a + dst[0] * (1 - a);
  dst[1] = c.g * a + dst[1] * (1 - a);
  dst[2] = c.b * a + dst[2] * (1 - a);
  dst[3] = a + dst[3] * (1 - a);
}

struct Light {
  float x;
  Colour colour;
};

std::array<float, 4> shade(float x, float y) {
  std::array<float, 4> px{0, 0, 0, 0};
  // The tile: an edge ring around the dark body.
  paint(px, hex(0x5b6068), coverage(round_rect(x, y, 128, 128, 116, 116, 44)));
  paint(px, hex(0x16181b), coverage(round_rect(x, y, 128, 128, 108, 108, 37)));
  // The bar: a raised strip with a sunken well.
  paint(px, hex(0x3a3e45), coverage(round_rect(x, y, 128, 128, 92, 38, 16)));
  paint(px, hex(0x05080a), coverage(round_rect(x, y, 128, 128, 84, 30, 11)));
  paint(px, hex(0x0b120c), coverage(round_rect(x, y, 129, 129, 82, 28, 10)));
  // Three status lights: needs you, working, done; each with a soft glow.
  static constexpr std::array<Light, 3> kLights{{
      {78, hex(0xc43c28)},
      {120, hex(0xe0a020)},
      {162, hex(0x7cff4a)},
  }};
  for (const Light& light : kLights) {
    const float d = circle(x, y, light.x, 128, 13);
    if (d > 0) paint(px, {light.colour.r, light.colour.g, light.colour.b, 0.35F}, std::max(0.0F, 1 - d / 12));
    paint(px, light.colour, coverage(d));
    paint(px, hex(0xffffff, 0.45F), coverage(circle(x, y, light.x - 4, 123, 4.5F)));
  }
  // A short line of the display's text after the lights.
  paint(px, hex(0x3f7a26), coverage(round_rect(x, y, 196, 128, 10, 3, 3)));
  // The bar's top highlight and the tile's sheen keep it readable on dark panels.
  paint(px, hex(0x7b828c, 0.8F), coverage(round_rect(x, y, 128, 91, 84, 1.5F, 1.5F)));
  return px;
}

}  // namespace

RgbaImage trovik_icon() {
  RgbaImage image{kIconSize, kIconSize, std::vector<std::uint8_t>(std::size_t{kIconSize} * kIconSize * 4)};
  for (std::uint32_t y = 0; y < kIconSize; ++y) {
    for (std::uint32_t x = 0; x < kIconSize; ++x) {
      const auto px = shade(static_cast<float>(x) + 0.5F, static_cast<float>(y) + 0.5F);
      std::uint8_t* out = &image.pixels[(static_cast<std::size_t>(y) * kIconSize + x) * 4];
      const float a = px[3];
      for (int c = 0; c < 3; ++c) {
        const float straight = a > 0 ? px[c] / a : 0.0F;
        out[c] = static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.0F, 1.0F) * 255));
      }
      out[3] = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0F, 1.0F) * 255));
    }
  }
  return image;
}

}  // namespace trovik
