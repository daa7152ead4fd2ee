/*
 * Pure geometry for both looks of the bar. These functions take edges, widths and counts and
 * return points and rectangles, so the painters and hit tests use the same numbers.
 */
#include "src/shade/ui/bar_layout.h"

#include <algorithm>
#include <cmath>

#include "src/shade/ui/paint.h"
#include "src/image/palette.h"

namespace trovik {

namespace {

constexpr std::size_t kMaxPlainLeds = 10;
constexpr std::size_t kSkinLedsWhenMany = 7;

// Returns the centre, the 10 × 2 selection mark just above the bar's bottom, and a 16 × 26 hover
// area around the centre.
LedSlot plain_slot(float cx, float cy, float y1) {
  return {{cx, cy}, {{cx - 5, y1 - 4}, {cx + 5, y1 - 2}}, {{cx - 8, cy - 13}, {cx + 8, cy + 13}}};
}

}  // namespace

PlainBarLayout plain_bar_layout(float x0, float x1, float y0, float title_width, float badge_text_width,
                                std::size_t agents) {
  PlainBarLayout l;
  const float y1 = y0 + 30;
  l.cy = (y0 + y1) / 2;
  l.title = {x0 + 9, l.cy};
  const float badge_x = x0 + 9 + title_width + 8;
  l.badge = {{badge_x, l.cy - 7}, {badge_x + badge_text_width + 10, l.cy + 7}};
  l.badge_text = {badge_x + 5, l.cy};
  // The right ends lie 6, 25 and 44 points in from the edge and each button is 16 wide, so the
  // buttons fill the last 63 points.
  const float rights[3] = {x1 - 6, x1 - 25, x1 - 44};
  for (int i = 0; i < 3; ++i) l.buttons[i] = {{rights[i] - 16, l.cy - 7}, {rights[i], l.cy + 7}};

  const std::size_t n = std::min(agents, kMaxPlainLeds);
  l.overflow = agents > kMaxPlainLeds;
  const float strip = 16.0f * static_cast<float>(n) + (l.overflow ? 26.0f : 0.0f);
  // The lights end 10 points left of those 63. E.g. x1 = 400 with 3 agents: strip 48, s = 279,
  // centres 287, 303 and 319. The well then ends at 269, unless the badge forces it to at least 60
  // wide.
  const float s = x1 - 63 - 10 - strip;
  for (std::size_t j = 0; j < n; ++j) l.leds.push_back(plain_slot(s + 16.0f * static_cast<float>(j) + 8, l.cy, y1));
  l.overflow_x = s + 16.0f * static_cast<float>(n) + 4;
  const float badge_right = l.badge.max.x;
  l.well = {{badge_right + 10, y0 + 5}, {std::max(s - 10, badge_right + 60), y1 - 5}};
  return l;
}

float summary_x(const Rect& well, float text_width, double now, bool still) {
  const float width = well.max.x - well.min.x;
  if (width - 12 >= text_width || still) return well.min.x + 6;
  // E.g. a 200-wide well and 300-wide text make a 500-point cycle, about 10.4 s at 48 points a
  // second. The cycle restarts when the text's right end reaches the well's left edge.
  const double loop = static_cast<double>(width) + static_cast<double>(text_width);
  return well.max.x - static_cast<float>(std::fmod(48.0 * now, loop));
}

SkinLedLayout skin_led_layout(float well2, float y0, std::uint32_t band_top, std::uint32_t band_bottom,
                              std::size_t agents) {
  SkinLedLayout l;
  const std::size_t n = agents < 10 ? agents : kSkinLedsWhenMany;
  const std::int64_t h = static_cast<std::int64_t>(band_bottom) - static_cast<std::int64_t>(band_top);
  // Band rows are doubled onto the screen below the bar's 1-point top. E.g. a band of rows 3..8
  // gives h = 5, cy = y0 + 12 and the marker at y0 + 17.
  const float cy = y0 + 1 + 2.0f * static_cast<float>(static_cast<std::int64_t>(band_top) + floor_half(h - 4)) + 5;
  const float marker_y = y0 + 1 + 2.0f * static_cast<float>(band_bottom);
  for (std::size_t j = 0; j < n; ++j) {
    const float left = well2 + 2.0f * static_cast<float>(8 * j + 1);
    l.leds.push_back({{left + 5, cy},
                      {{left, marker_y}, {left + 10, marker_y + 2}},
                      {{left - 2, y0 + 1}, {left + 12, y0 + 29}}});
  }
  l.overflow = agents >= 10;
  l.overflow_x = well2 + 16.0f * static_cast<float>(n) + 2;
  return l;
}

Rgba badge_colour(Rgba c) {
  for (int step = 0; step < 12 && luma(c) < 170.0f; ++step) c = lightened(c, 0.15f);
  return c;
}

}  // namespace trovik
