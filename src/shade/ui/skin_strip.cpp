/*
 * Paints the bar from the skin's title-bar bitmap, with source pixels drawn at twice their size.
 * text_band picks the source rows for the text band. draw_skin_strip_bar first lays a flat
 * backdrop, then places slices of the chosen strip across the width: the first well stretches and
 * the second keeps 144 px. It writes the herd's status line in the first well, as a marquee in the
 * skin's glyphs or as plain font text without them. It then draws one light per agent in the
 * second well.
 */
#include "src/shade/ui/skin_strip.h"

#include <algorithm>
#include <cmath>

#include "core/base/utf8.h"
#include "core/herd/attention.h"
#include "core/herd/texts.h"
#include "src/shade/ui/visuals.h"
#include "src/wsz/led.h"
#include "src/wsz/skin_draw.h"

namespace trovik {
namespace {

constexpr std::uint32_t kUnfocusedStripY = 42;

// Halves with rounding toward negative infinity, unlike C++ division, which truncates:
// floor_half(3) = 1 and floor_half(−3) = −((1 + 3) / 2) = −2.
std::int64_t floor_half(std::int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// Splits the text into UTF-8 characters, so the marquee and cell counts step whole characters, not
// bytes.
std::vector<std::string> characters_of(std::string_view text) {
  std::vector<std::string> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char ch = decode_utf8(text, pos);
    chars.emplace_back(text.substr(pos, ch.len));
    pos += ch.len;
  }
  return chars;
}

std::string replace_separators(std::string text) {
  static constexpr std::string_view kSeparator = "   \u00b7   ";
  // The separator is 8 bytes (the middle dot takes two) and its replacement 7, so resuming at at +
  // 7 continues just past the replacement.
  for (std::size_t at = text.find(kSeparator); at != std::string::npos; at = text.find(kSeparator, at + 7)) {
    text.replace(at, kSeparator.size(), "  ***  ");
  }
  return text;
}

// N cells of the text from its start, or while it does not fit a marquee
// stepping one character every 0.22 s.
std::string visible_cells(const std::string& text, std::size_t cells, bool still, double now) {
  const std::vector<std::string> chars = characters_of(text);
  std::string out;
  // When the text fits or must stay still, the first `cells` characters show without scrolling.
  if (chars.size() <= cells || still) {
    for (std::size_t i = 0; i < std::min(cells, chars.size()); ++i) out += chars[i];
    return out;
  }
  std::vector<std::string> loop = chars;
  for (const std::string& c : characters_of("  ***  ")) loop.push_back(c);
  // The loop is the text plus "  ***  ", so the scroll wraps back to the start. At now = 1.0 s,
  // floor(1 / 0.22) = 4, so the window starts at the loop's fifth character.
  const auto first = static_cast<std::size_t>(std::floor(now / 0.22)) % loop.size();
  for (std::size_t i = 0; i < cells; ++i) out += loop[(first + i) % loop.size()];
  return out;
}

}  // namespace

TextBand text_band(const StripWells& wells) {
  const auto t1 = static_cast<std::int64_t>(wells.w1_top), b1 = static_cast<std::int64_t>(wells.w1_bottom);
  // A well height b1 − t1 outside −1..4 keeps the well's own rows.
  if (b1 - t1 < -1 || b1 - t1 > 4) return {wells.w1_top, wells.w1_bottom};
  // Otherwise a 5-row band is centred on the well. With top 3 and bottom 5, pad = (5 − 2 + 1) / 2
  // = 2, so the band runs from 1 to 6.
  const std::int64_t pad = (5 - (b1 - t1) + 1) / 2;
  // The band's top is capped at 7 and falls back to 1 when the well starts at or above pad.
  const std::int64_t top = t1 > pad ? std::min<std::int64_t>(t1 - pad, 7) : 1;
  return {static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(top + 5)};
}

void draw_skin_strip_bar(const ShadeApp& app, GuiContext& gui, ImDrawList& draw, ImVec2 origin, float width) {
  const WszSkin& skin = *app.look.skin;
  const RgbaImage& bitmap = skin.images.titlebar;
  const StripWells& w = skin.wells;
  const double now = gui.now();
  const float x0 = origin.x, x1 = origin.x + width, y0 = origin.y;

  // The unfocused window shows the second strip.
  const std::uint32_t strip_y = gui.viewport().focused ? kStripY : kUnfocusedStripY;
  // The backdrop colour is read at a fixed column of the chosen strip row, clamped into the
  // bitmap. Its alpha is forced opaque below.
  const Rgba fill = bitmap.at(std::min<std::int64_t>(bitmap.width - 1, 103),
                              std::min<std::int64_t>(bitmap.height - 1, strip_y));
  draw.AddRectFilled(origin, ImVec2(x1, y0 + 30), to_imu32({fill.r, fill.g, fill.b, 255}));

  const TextBand band = text_band(w);
  StripTarget strip{skin.titlebar.id(), &draw, static_cast<float>(bitmap.width), static_cast<float>(bitmap.height),
                    kStripX, strip_y, kStripWidth, kStripHeight, y0 + 1, 2};
  // span takes the text band's rows as its band; whole copies rows 0 to 13 for both.
  const auto span = [&](std::uint32_t c0, std::uint32_t c1, float a, float b, std::uint32_t st, std::uint32_t sb) {
    draw_skin_strip(strip, c0, c1, a, b, st, sb, band.top, band.bottom);
  };
  const auto whole = [&](std::uint32_t c0, std::uint32_t c1, float a, float b) {
    draw_skin_strip(strip, c0, c1, a, b, 0, 13, 0, 13);
  };
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  const std::int64_t l1 = w.w1_left, r1 = w.w1_right, l2 = w.w2_left, r2 = w.w2_right;
  // The wells are apart when at least one column separates them; gap counts those columns.
  const bool apart = l2 > r1 + 1;
  const std::int64_t gap = l2 - r1 - 1;
  const float joint = apart ? f(2 * gap) : f(2 * (165 - r2) + 6);
  // The first well ends at e1, leaving room on the right for the 62-px end cap, the stretch after
  // the second well, the 144-px second well and the joint. For x1 = 1000, r2 = 150 and gap 4:
  // joint 8, e1 = 1000 − 62 − 30 − 144 − 8 = 756.
  const float e1 = x1 - 62 - f(2 * (165 - r2)) - 144 - joint;

  whole(0, w.w1_left - 4, x0, x0 + f(2 * (l1 - 3)));
  const float border = x0 + f(2 * (l1 - 3));
  span(w.w1_left - 3, w.w1_left - 1, border, border + 6, w.w1_top, w.w1_bottom);
  // The first well is the only part stretched to the width; the pieces before it keep the bitmap's
  // scale.
  span(w.w1_left, w.w1_right, border + 6, e1, w.w1_top, w.w1_bottom);
  float x = e1;
  if (apart) {
    // The gap's columns are split: the first half takes the first well's rows, the rest the second
    // well's, ending at e1 + joint.
    const auto half = static_cast<std::uint32_t>(gap / 2);
    if (half > 0) span(w.w1_right + 1, w.w1_right + half, x, x + f(2 * half), w.w1_top, w.w1_bottom);
    x += f(2 * half);
    span(w.w1_right + 1 + half, w.w2_left - 1, x, e1 + joint, w.w2_top, w.w2_bottom);
  } else {
    // Without a gap, the joint reuses the columns right of the second well, then the three columns
    // before the first well.
    span(w.w2_right + 1, 165, x, x + f(2 * (165 - r2)), w.w2_top, w.w2_bottom);
    x += f(2 * (165 - r2));
    span(w.w1_left - 3, w.w1_left - 1, x, x + 6, w.w1_top, w.w1_bottom);
  }
  const float well2 = e1 + joint;
  // The second well is drawn from the first well's columns, at a fixed 144 px.
  span(w.w1_left, w.w1_right, well2, well2 + 144, w.w1_top, w.w1_bottom);
  span(w.w2_right + 1, 165, well2 + 144, x1 - 62, w.w2_top, w.w2_bottom);
  // Columns 244 to 274 are 31 source columns, drawn 62 px wide at twice their size.
  whole(244, 274, x1 - 62, x1);

  // The herd's line in the first well.
  const std::int64_t h = static_cast<std::int64_t>(band.bottom) - band.top;
  // The text sits at the band's top plus half the rows beyond five, rounded down by floor_half.
  const float text_y = y0 + 1 + f(2 * band.top) + f(2 * floor_half(h - 5));
  // While the config's shot option is set, the marquee holds still instead of following the clock.
  const bool still = app.config.options.shot.has_value();
  const float text_x = x0 + f(2 * l1 + 2), text_end = e1 - 2;
  const std::string line = replace_separators(status_line(app.herd));
  // The clip rectangle's right edge is clamped so it never lies left of its start.
  draw.PushClipRect(ImVec2(text_x, y0), ImVec2(std::max(text_x, text_end), y0 + 30), true);
  if (skin.glyphs && skin.images.text) {
    // Each glyph cell is 10 px, so 205 px of room gives 20 cells.
    const auto cells = static_cast<std::size_t>(std::max(0.0f, std::floor((text_end - text_x) / 10)));
    draw_skin_text(draw, skin.glyphs->id(), f(skin.images.text->width), f(skin.images.text->height),
                   visible_cells(line, cells, still, now), text_x, text_y);
  } else {
    // Without skin glyphs, the whole line is drawn in the 11-point monospace font, centred on the
    // band and cut only by the clip rectangle.
    ImFont* font = gui.font(FontFamily::monospace, 11);
    const float size = font ? font->FontSize : ImGui::GetFontSize();
    const float mid = y0 + 1 + f(band.top + band.bottom + 1);
    draw.AddText(font, size, ImVec2(text_x, mid - size / 2), to_imu32(app.look.palette.lcd), line.data(),
                 line.data() + line.size());
  }
  draw.PopClipRect();

  // One light per agent in the second well; past nine, seven and a count.
  const std::vector<std::size_t> order = attention_order(app.herd);
  // Up to nine lights show. With ten or more, seven show plus a count: 12 agents give seven lights
  // and "+5".
  const std::size_t shown = order.size() < 10 ? order.size() : 7;
  const float led_y = y0 + 1 + f(2 * (band.top + floor_half(h - 4))) + 5;
  for (std::size_t j = 0; j < shown; ++j) {
    const Agent& agent = app.herd.agents[order[j]];
    // Lights are 16 px apart, which is 8 source columns, starting 2 px inside the second well.
    const float left = well2 + f(2 * (8 * static_cast<std::int64_t>(j) + 1));
    // A light flags attention for a blocked agent, or for a done agent not yet seen.
    const bool attention =
        agent.status == AgentStatus::blocked || (agent.status == AgentStatus::done && !agent.seen);
    draw_led(draw, app.look.palette, &skin.images, left + 5, led_y, agent.status, attention, now);
  }
  // The overflow count is drawn right after the seventh light, and only when the skin has glyphs.
  if (order.size() >= 10 && skin.glyphs && skin.images.text) {
    draw_skin_text(draw, skin.glyphs->id(), f(skin.images.text->width), f(skin.images.text->height),
                   "+" + std::to_string(order.size() - 7), well2 + f(16 * 7 + 2), text_y);
  }
}

}  // namespace trovik
