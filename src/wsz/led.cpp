/*
 * Works out the colour of an agent's status lamp and the shapes that draw it, then paints them
 * with ImGui. led_colour picks plain_colour (palette) when skin is null and skin_colour (viscolors
 * made readable on the font background) otherwise; blocked and working lamps pulse through
 * led_pulse at 2 Hz and 0.8 Hz. plain_led_shapes and skin_led_squares return plain lists in paint
 * order, and draw_led turns each premultiplied colour into straight alpha as it draws.
 */
#include "src/wsz/led.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/gui/coverage_sprites.h"
#include "src/wsz/skin_analysis.h"

namespace trovik {
namespace {

// Clamps to 0..255 and truncates.
std::uint8_t clamp_channel(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// All four channels × k, truncated or rounded.
Rgba scaled_all(Rgba c, float k, bool round) {
  // With `round` set, 0.5 is added before truncation: 130 × 0.22 = 28.6 gives 28 truncated and 29
  // rounded. Alpha is scaled with the colour, which keeps a premultiplied colour consistent as it
  // fades.
  const auto ch = [&](std::uint8_t v) {
    const float f = static_cast<float>(v) * k + (round ? 0.5f : 0.0f);
    return static_cast<std::uint8_t>(std::clamp(f, 0.0f, 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// r, g, b × k, truncated; opaque.
Rgba dimmed(Rgba c, float k) {
  const auto ch = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * k, 0.0f, 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), 255};
}

Rgba halfway_to_white(Rgba c) {
  // Each channel moves half its distance to 255, truncated: 100 becomes 100 + 155 × 0.5 = 177.5,
  // so 177.
  const auto ch = [](std::uint8_t v) {
    return static_cast<std::uint8_t>(static_cast<float>(v) + static_cast<float>(255 - v) * 0.5f);
  };
  return {ch(c.r), ch(c.g), ch(c.b), 255};
}

// An unknown status falls through the switch to the dim colour, marked unlit.
LedColour plain_colour(const Palette& p, AgentStatus status, bool attention, double t) {
  switch (status) {
    case AgentStatus::blocked: return {led_pulse(false, t, p.amber, 2.0), true};
    case AgentStatus::done: return {attention ? p.lcd : p.lcd_dim, true};
    case AgentStatus::working: return {led_pulse(false, t, p.lcd, 0.8), true};
    case AgentStatus::idle: return {p.lcd_dim, true};
    case AgentStatus::unknown: break;
  }
  return {p.dim, false};
}

LedColour skin_colour(const SkinImages& skin, AgentStatus status, bool attention, double t) {
  // Made readable against the bitmap font's background, where the lamps sit.
  const Rgba background = text_background_colour(skin);
  const auto& v = skin.viscolors;
  const auto readable = [&](std::size_t i) { return readable_colour(v[i], background); };
  switch (status) {
    case AgentStatus::blocked: return {led_pulse(true, t, readable(2), 2.0), true};
    case AgentStatus::done: return {attention ? readable(18) : dimmed(readable(17), 0.6f), true};
    case AgentStatus::working: return {led_pulse(true, t, readable(14), 0.8), true};
    case AgentStatus::idle: return {dimmed(readable(17), 0.6f), true};
    case AgentStatus::unknown: break;
  }
  // An unknown status gets viscolor 1 unlit, used as it stands rather than made readable.
  return {v[1], false};
}

}  // namespace

Rgba led_pulse(bool skin, double t, Rgba c, double hz) {
  // s runs from 0.1 at the trough to 1.0 at the peak (0.55 at t = 0); at the trough a 200 channel
  // drops to about 20 without a skin and, with k = 0.37, about 74 with one.
  const double s = 0.45 * std::sin(2.0 * std::numbers::pi * hz * t) + 0.55;
  // The plain lamp scales alpha too, so it fades toward transparent; the skinned lamp stays
  // opaque.
  if (!skin) {
    const auto ch = [&](std::uint8_t v) { return clamp_channel(static_cast<double>(v) * s + 0.5); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
  }
  const double k = 0.7 * s + 0.3;
  const auto ch = [&](std::uint8_t v) { return clamp_channel(static_cast<double>(v) * k); };
  return {ch(c.r), ch(c.g), ch(c.b), 255};
}

LedColour led_colour(const Palette& palette, const SkinImages* skin, AgentStatus status, bool attention, double t) {
  return skin ? skin_colour(*skin, status, attention, t) : plain_colour(palette, status, attention, t);
}

// Unlit: a core at a quarter of the colour plus the rim. Lit: halo, core, a highlight up and to
// the left, then the rim last so it lies on top.
std::vector<LedDisc> plain_led_shapes(float x, float y, LedColour light) {
  const LedDisc rim{{x, y}, 3.6f, {0, 0, 0, 160}, 1.0f};
  if (!light.lit) return {{{x, y}, 3.2f, scaled_all(light.colour, 0.25f, false), 0}, rim};
  return {
      {{x, y}, 5.0f, scaled_all(light.colour, 0.22f, true), 0},  // halo
      {{x, y}, 3.2f, light.colour, 0},
      {{x - 0.8f, y - 0.8f}, 1.0f, {150, 150, 150, 150}, 0},  // highlight
      rim,
  };
}

ImVec2 skin_led_origin(float x, float y) {
  // x = 13 gives 2 round(4) = 8; x = 10 gives 2 round(2.5) = 6. The lamp covers 10 pixels from
  // there.
  return {2.0f * std::round((x - 5.0f) / 2.0f), 2.0f * std::round((y - 5.0f) / 2.0f)};
}

std::vector<LedSquare> skin_led_squares(float x, float y, LedColour light) {
  // kRim rings the 10 × 10 lamp with its four corners left out; kCore fills the 6 × 6 middle.
  static constexpr int kRim[][2] = {{2, 0}, {4, 0}, {6, 0}, {0, 2}, {8, 2}, {0, 4},
                                    {8, 4}, {0, 6}, {8, 6}, {2, 8}, {4, 8}, {6, 8}};
  static constexpr int kCore[][2] = {{2, 2}, {4, 2}, {6, 2}, {2, 4}, {4, 4}, {6, 4}, {2, 6}, {4, 6}, {6, 6}};
  const ImVec2 o = skin_led_origin(x, y);
  const auto square = [&](const int (&at)[2], Rgba c) {
    const ImVec2 min(o.x + static_cast<float>(at[0]), o.y + static_cast<float>(at[1]));
    return LedSquare{min, {min.x + 2, min.y + 2}, c};
  };
  std::vector<LedSquare> squares;
  // Rim squares first, then the core, then for a lit lamp a lighter top-left core square: 22
  // squares when lit, 21 when not.
  for (const auto& at : kRim) squares.push_back(square(at, {0, 0, 0, 170}));
  const Rgba core = light.lit ? light.colour : dimmed(light.colour, 0.3f);
  for (const auto& at : kCore) squares.push_back(square(at, core));
  if (light.lit) squares.push_back(square(kCore[0], halfway_to_white(light.colour)));
  return squares;
}

ImU32 premultiplied_to_imu32(Rgba c) {
  // Fully transparent maps to transparent black; this also keeps the division below from dividing
  // by zero.
  if (c.a == 0) return IM_COL32(0, 0, 0, 0);
  const auto straight = [&](std::uint8_t v) {
    // Divides by alpha with rounding, capped at 255: r = 64 at a = 128 gives (16320 + 64) / 128 =
    // 128, and the highlight's 150 at a = 150 gives 255.
    return static_cast<unsigned>(std::min(255, (v * 255 + c.a / 2) / c.a));
  };
  return IM_COL32(straight(c.r), straight(c.g), straight(c.b), c.a);
}

void draw_led(ImDrawList& painter, const Palette& palette, const SkinImages* skin, float x, float y,
              AgentStatus status, bool attention, double t) {
  const LedColour light = led_colour(palette, skin, status, attention, t);
  // Skinned lamps are always axis-aligned squares, so they are drawn as filled rectangles without
  // any sprite lookup.
  if (skin) {
    for (const LedSquare& s : skin_led_squares(x, y, light)) {
      painter.AddRectFilled(s.min, s.max, premultiplied_to_imu32(s.colour));
    }
    return;
  }
  for (const LedDisc& d : plain_led_shapes(x, y, light)) {
    // One quad from the font atlas where the shape is baked there: a fan of
    // anti-aliased triangles costs the software renderer most of the frame.
    if (const auto sprite = find_coverage_sprite({d.radius, d.thickness}, d.centre)) {
      painter.AddImage(sprite->texture, sprite->min, sprite->max, sprite->uv_min, sprite->uv_max,
                       premultiplied_to_imu32(d.colour));
    } else if (d.thickness > 0) {
      // A segment count of 0 lets ImGui choose how many segments the circle gets.
      painter.AddCircle(d.centre, d.radius, premultiplied_to_imu32(d.colour), 0, d.thickness);
    } else {
      painter.AddCircleFilled(d.centre, d.radius, premultiplied_to_imu32(d.colour));
    }
  }
}

}  // namespace trovik
