/*
 * Maps a skin setting to one of three built-in palettes, and moves a text colour toward white or
 * black until its luma stands apart from a background's.
 */
#include "src/image/palette.h"

#include <cmath>

namespace trovik {

namespace {

constexpr Palette kClassic{rgb(0x16181b), rgb(0x2a2d32), rgb(0x3a3e45), rgb(0x5b6068), rgb(0x7b828c), rgb(0xc9ced6),
                           rgb(0x8a919b), rgb(0xeef1f6), rgb(0x0b120c), rgb(0x05080a), rgb(0x7cff4a), rgb(0x3f7a26),
                           rgb(0x1a4a9c), rgb(0xffffff), rgb(0xc43c28), rgb(0xe0a020)};

constexpr Palette kAmber{rgb(0x16181b), rgb(0x2a2d32), rgb(0x3a3e45), rgb(0x5b6068), rgb(0x7b828c), rgb(0xc9ced6),
                         rgb(0x8a919b), rgb(0xeef1f6), rgb(0x120d05), rgb(0x08050a), rgb(0xffb000), rgb(0x7a5400),
                         rgb(0x1a4a9c), rgb(0xffffff), rgb(0xc43c28), rgb(0xff6a3d)};

constexpr Palette kIce{rgb(0x141a21), rgb(0x27313c), rgb(0x36424f), rgb(0x586877), rgb(0x7a8c9c), rgb(0xc9ced6),
                       rgb(0x8a919b), rgb(0xeef1f6), rgb(0x071017), rgb(0x03080c), rgb(0x7fe7ff), rgb(0x2f6f80),
                       rgb(0x1b5f8a), rgb(0xffffff), rgb(0xc43c28), rgb(0xffb34d)};

std::uint8_t channel(float v) {
  // Written as a negated test so that NaN also gives 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);  // truncates toward zero
}

}  // namespace

Palette look_palette(std::string_view skin_setting) {
  if (skin_setting == "ice") return kIce;
  if (skin_setting == "amber") return kAmber;
  return kClassic;
}

// The weights add up to 1, so a grey (v, v, v) has luma v.
float luma(Rgba c) {
  return 0.299f * static_cast<float>(c.r) + 0.587f * static_cast<float>(c.g) + 0.114f * static_cast<float>(c.b);
}

Rgba readable_colour(Rgba c, Rgba background) {
  const float bg_luma = luma(background);
  const bool dark = bg_luma < 128.0f;
  for (int step = 0; step < 8; ++step) {
    // On a dark background each step moves every channel 30% of the way to 255; on a light one it
    // multiplies it by 0.7. Grey 100 on a background of luma 20 differs by 80; one step gives 146
    // and a difference of 126, so the loop stops. After eight steps the colour is returned even if
    // it is still closer.
    if (std::fabs(luma(c) - bg_luma) >= 100.0f) break;
    auto shift = [&](std::uint8_t v) {
      const float f = static_cast<float>(v);
      return channel(dark ? f + (255.0f - f) * 0.3f : f * 0.7f);
    };
    c = {shift(c.r), shift(c.g), shift(c.b), 255};
  }
  return c;
}

}  // namespace trovik
