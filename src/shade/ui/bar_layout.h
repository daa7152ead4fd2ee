#pragma once
// Where the bar's parts stand, worked out from the bar's edges and a few
// measured text widths, for both looks: the title, the badge, the window
// buttons, the agents' lights with the selected one's marker, the overflow
// count and the summary well with its scrolling text.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/image/rgba.h"

namespace trovik {

struct Rect {
  ImVec2 min, max;
};

// The built-in look's lights: at most 10, 16 apart, ending 73 before the right edge.
struct LedSlot {
  ImVec2 centre;
  Rect marker;  // the selected agent's 10 × 2 mark
  Rect hover;   // hover and click area
};

struct PlainBarLayout {
  float cy = 0;
  ImVec2 title;         // left end, vertically centred
  Rect badge;           // spans the badge text + 10, also when the text is empty
  ImVec2 badge_text;    // left end, vertically centred
  Rect buttons[3];      // ×, –, ▾/▴
  std::vector<LedSlot> leds;
  float overflow_x = 0; // "+{}" when more than 10 agents
  bool overflow = false;
  Rect well;
};

// `title_width` and `badge_text_width` are measured in their fonts.
[[nodiscard]] PlainBarLayout plain_bar_layout(float x0, float x1, float y0, float title_width,
                                              float badge_text_width, std::size_t agents);

// The left edge of a summary in a well: still at well left + 6 when it fits
// (well width − 12 ≥ text width) or a screenshot is pending, else entering
// from the right edge at 48 points a second and starting again once it has
// passed the left edge.
[[nodiscard]] float summary_x(const Rect& well, float text_width, double now, bool still);

// The skinned look's lights in the strip's second well: all agents when fewer
// than 10, else 7 and a "+{}" count.
struct SkinLedLayout {
  std::vector<LedSlot> leds;
  bool overflow = false;
  float overflow_x = 0;
};
// `well2` is the second well's left on screen; `band_top`, `band_bottom` the
// text band's strip rows; `y0` the bar's top.
[[nodiscard]] SkinLedLayout skin_led_layout(float well2, float y0, std::uint32_t band_top, std::uint32_t band_bottom,
                                            std::size_t agents);

// The skinned badge's colour, light enough for black text: while its luma is
// below 170 each channel moves 15 % toward white, at most 12 times.
[[nodiscard]] Rgba badge_colour(Rgba colour);

// Text on a light ground.
inline constexpr Rgba kBlack{0, 0, 0, 255};

// Half of `v`, rounded toward minus infinity.
[[nodiscard]] constexpr std::int64_t floor_half(std::int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

}  // namespace trovik
