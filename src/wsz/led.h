#pragma once
// The status light of an agent on the bar and on its card: a soft round lamp
// in palette colours, or with a classic skin a 10 × 10 pixel-art lamp in the
// skin's viscolor colours. Light colours are premultiplied (a fading lamp
// fades toward transparent); drawing turns them into the toolkit's straight
// alpha. The shapes are worked out by pure functions so they can be checked
// without a window.

#include <imgui.h>

#include <vector>

#include "core/herd/herd.h"
#include "src/image/palette.h"
#include "src/wsz/skin_images.h"

namespace trovik {

struct LedColour {
  Rgba colour;  // premultiplied
  bool lit = true;

  friend bool operator==(const LedColour&, const LedColour&) = default;
};

// s = 0.45 sin(2π hz t) + 0.55. Without a skin all four channels × s
// (rounded); with one r, g, b × (0.7 s + 0.3) (truncated) and opaque.
[[nodiscard]] Rgba led_pulse(bool skin, double t, Rgba colour, double hz);

// `skin` is the loaded skin's images, null while a built-in look is worn.
// `attention` matters only for a done agent: bright until it has been seen.
[[nodiscard]] LedColour led_colour(const Palette& palette, const SkinImages* skin, AgentStatus status, bool attention,
                                   double t);

// One round shape of the plain lamp, painted in list order.
struct LedDisc {
  ImVec2 centre;
  float radius = 0;
  Rgba colour;            // premultiplied
  float thickness = 0;    // 0: filled; otherwise an outline this wide

  friend bool operator==(const LedDisc& a, const LedDisc& b) {
    return a.centre.x == b.centre.x && a.centre.y == b.centre.y && a.radius == b.radius && a.colour == b.colour &&
           a.thickness == b.thickness;
  }
};
[[nodiscard]] std::vector<LedDisc> plain_led_shapes(float x, float y, LedColour light);

// One 2 × 2 square of the skinned lamp, painted in list order.
struct LedSquare {
  ImVec2 min, max;
  Rgba colour;  // premultiplied

  friend bool operator==(const LedSquare& a, const LedSquare& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y &&
           a.colour == b.colour;
  }
};
// The lamp's top-left corner, on even pixels: 2 round((x − 5) / 2), halves
// away from zero.
[[nodiscard]] ImVec2 skin_led_origin(float x, float y);
[[nodiscard]] std::vector<LedSquare> skin_led_squares(float x, float y, LedColour light);

// A premultiplied colour in the toolkit's straight alpha.
[[nodiscard]] ImU32 premultiplied_to_imu32(Rgba colour);

// Paints the light of an agent centred on (x, y).
void draw_led(ImDrawList& painter, const Palette& palette, const SkinImages* skin, float x, float y,
              AgentStatus status, bool attention, double t);

}  // namespace trovik
