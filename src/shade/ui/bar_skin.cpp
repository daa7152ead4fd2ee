/*
 * Rebuilds the bar from a classic skin's windowshade strip, drawing strip columns at twice their
 * size. draw_skin_bar works out the frame's geometry once in SkinBar: band rows, slice positions
 * and glyph sizes. It then paints in order: the stretched strip, the bar's own input, the badge,
 * the skin's window buttons, the lights in the second well and the status line in the first. The
 * badge must come before the summary, because it returns where the summary starts. strip_slices
 * places the fixed slices from the right edge inward.
 */
#include "src/shade/ui/bar_skin.h"

#include <algorithm>
#include <cmath>

#include "core/base/utf8.h"
#include "core/herd/attention.h"
#include "core/herd/texts.h"
#include "src/shade/ui/bar_parts.h"
#include "src/shade/ui/paint.h"
#include "src/shade/ui/paint_text.h"
#include "src/wsz/led.h"
#include "src/wsz/skin_draw.h"

namespace trovik {

namespace {

// The windowshade strip's map. Columns count within the strip (titlebar.bmp
// from kStripX), which the bar draws at twice its size.
constexpr std::uint32_t kUnfocusedStripY = 42;  // the strip's row in titlebar.bmp while unfocused
constexpr std::uint32_t kFillColumn = 103;      // titlebar.bmp column whose colour fills behind the strip
constexpr std::uint32_t kWellsEnd = 165;        // the wells and what joins them end at this column
constexpr std::uint32_t kButtonsColumn = 244;   // the window buttons' slice runs from here to the end
constexpr std::uint32_t kLastColumn = kStripWidth - 1;
constexpr float kButtonsWidth = 2 * (kLastColumn - kButtonsColumn + 1);  // 62 on screen
constexpr float kLightsWidth = 144;             // the second well, which holds the lights
constexpr std::uint32_t kButtonCell = 9;        // a button's cell in titlebar.bmp, 18 on screen
constexpr float kButtonTop = 7;                 // below the bar's top

constexpr float kBadgeWidth = 44;

float f(std::int64_t v) { return static_cast<float>(v); }

// Splits by UTF-8 character, so the marquee counts and scrolls characters, not bytes.
std::vector<std::string_view> characters_of(std::string_view text) {
  std::vector<std::string_view> chars;
  for (const Utf8At ch : Utf8Chars(text)) chars.push_back(text.substr(ch.pos, ch.len));
  return chars;
}

// The skin's window buttons: strip x, normal and pressed cells (folded, then
// unfolded for the fold button).
struct SkinButton {
  std::uint32_t strip_x;
  ImVec2 normal, pressed, normal_open, pressed_open;
};
// Cells are pixel offsets of 9 × 9 pictures in titlebar.bmp. Only the fold button's cells change
// with the panel unfolded. Columns 244, 254 and 264 put the buttons 20 screen points apart, with
// close rightmost.
const SkinButton kButtons[3] = {
    {kButtonsColumn, {9, 0}, {9, 9}, {9, 0}, {9, 9}},             // minimise
    {kButtonsColumn + 10, {0, 27}, {9, 27}, {0, 18}, {9, 18}},    // fold
    {kButtonsColumn + 20, {18, 0}, {18, 9}, {18, 0}, {18, 9}},    // close
};

// What every part of the skinned bar draws with, worked out once a frame.
struct SkinBar {
  const BarView& v;
  GuiContext& gui;
  ImDrawList& painter;
  const WszSkin& skin;
  Rect bar;
  BarTextBand band;
  StripSlices slices;
  float text_y = 0;                  // the glyphs' top
  float band_top = 0, band_bottom = 0;
  bool has_glyphs = false;
  float glyphs_width = 0, glyphs_height = 0;

  float x0() const { return bar.min.x; }
  float x1() const { return bar.max.x; }
  float y0() const { return bar.min.y; }
};

SkinBar skin_bar(const BarView& v, GuiContext& gui, const Rect& bar) {
  const WszSkin& skin = *v.skin;
  SkinBar b{v, gui, *ImGui::GetWindowDrawList(), skin, bar, bar_text_band(skin.wells), {}, 0, 0, 0, false, 0, 0};
  b.slices = strip_slices(skin.wells, bar.min.x, bar.max.x);
  const std::int64_t h = static_cast<std::int64_t>(b.band.bottom) - b.band.top;
  // E.g. a band of rows 3..8: h = 5, so the glyph tops and band top sit at y0 + 7 and the band
  // ends at y0 + 19. A taller band pushes the glyphs down by half its extra rows.
  b.text_y = bar.min.y + 1 + f(2 * b.band.top) + f(2 * floor_half(h - 5));
  b.band_top = bar.min.y + 1 + f(2 * b.band.top);
  b.band_bottom = bar.min.y + 1 + f(2 * (b.band.bottom + 1));
  // Skin glyph text needs both the glyph texture and the text image. Otherwise the sizes stay 0
  // and the font is used instead.
  b.has_glyphs = skin.glyphs && skin.images.text;
  b.glyphs_width = b.has_glyphs ? static_cast<float>(skin.images.text->width) : 0;
  b.glyphs_height = b.has_glyphs ? static_cast<float>(skin.images.text->height) : 0;
  return b;
}

// The strip stretched over the bar: border, first well, the joint, the
// second well and the buttons' slice.
void draw_strip(const SkinBar& b) {
  const RgbaImage& bitmap = b.skin.images.titlebar;
  const StripWells& w = b.skin.wells;
  const StripSlices& s = b.slices;
  const std::uint32_t strip_y = b.gui.viewport().focused ? kStripY : kUnfocusedStripY;
  // The fill pixel's column and row are clamped into the bitmap, so a small titlebar.bmp still
  // yields a pixel. Its alpha is forced opaque.
  const Rgba fill = bitmap.at(std::min<std::int64_t>(bitmap.width - 1, kFillColumn),
                              std::min<std::int64_t>(bitmap.height - 1, strip_y));
  b.painter.AddRectFilled(b.bar.min, b.bar.max, im_colour({fill.r, fill.g, fill.b, 255}));

  const float tw = static_cast<float>(bitmap.width), th = static_cast<float>(bitmap.height);
  const StripTarget strip{b.skin.titlebar.id(), &b.painter, tw, th, kStripX, strip_y, kStripWidth, kStripHeight,
                          b.y0() + 1, 2};
  // Skips empty or reversed screen ranges, which a narrow window produces.
  const auto span = [&](std::uint32_t c0, std::uint32_t c1, float a, float z, std::uint32_t st, std::uint32_t sb) {
    if (z > a) draw_skin_strip(strip, c0, c1, a, z, st, sb, b.band.top, b.band.bottom);
  };
  const std::int64_t l1 = w.w1_left, r1 = w.w1_right, l2 = w.w2_left, r2 = w.w2_right;
  const float after_well2 = f(2 * (static_cast<std::int64_t>(kWellsEnd) - r2));  // the second well's right side
  // Runs only with at least 4 columns left of well 1, since w1_left - 4 is unsigned. The border
  // stretches from the bar's left edge to s.border.
  if (l1 >= 4) draw_skin_strip(strip, 0, w.w1_left - 4, b.x0(), s.border, 0, 13, 0, 13);
  // The three columns before well 1 keep their size: 6 screen points.
  span(w.w1_left - 3, w.w1_left - 1, s.border, s.border + 6, w.w1_top, w.w1_bottom);
  span(w.w1_left, w.w1_right, s.border + 6, s.e1, w.w1_top, w.w1_bottom);
  // When the wells are apart, the gap's columns split in half: the left half is drawn in well 1's
  // rows, the right half in well 2's. E.g. r1 = 100 and l2 = 107 give half = 3, so columns
  // 101..103, then 104..106.
  if (l2 > r1 + 1) {
    const std::int64_t half = (l2 - r1 - 1) / 2;
    if (half > 0) span(w.w1_right + 1, static_cast<std::uint32_t>(r1 + half), s.e1, s.e1 + f(2 * half), w.w1_top, w.w1_bottom);
    span(static_cast<std::uint32_t>(r1 + 1 + half), w.w2_left - 1, s.e1 + f(2 * half), s.well2, w.w2_top, w.w2_bottom);
  } else {
    // When the wells touch or overlap, the joint is built from the columns after well 2 and then
    // the three before well 1. This matches the width strip_slices gave the joint.
    if (r2 < kWellsEnd) span(w.w2_right + 1, kWellsEnd, s.e1, s.e1 + after_well2, w.w2_top, w.w2_bottom);
    span(w.w1_left - 3, w.w1_left - 1, s.e1 + after_well2, s.well2, w.w1_top, w.w1_bottom);
  }
  // The lights' well repeats well 1's columns stretched to 144 points.
  span(w.w1_left, w.w1_right, s.well2, s.well2 + kLightsWidth, w.w1_top, w.w1_bottom);
  if (r2 < kWellsEnd) span(w.w2_right + 1, kWellsEnd, s.well2 + kLightsWidth, s.tail, w.w2_top, w.w2_bottom);
  // The buttons' slice runs from its fixed columns to the right edge.
  draw_skin_strip(strip, kButtonsColumn, kLastColumn, s.tail, b.x1(), 0, 13, 0, 13);
}

// The badge at the first well's start: DEMO on amber, DOWN on alert,
// lightened for black text. Returns where the summary starts.
float draw_badge(const SkinBar& b) {
  const Palette& p = b.v.palette;
  // Text starts two points into well 1 on screen. With no badge (up, connecting, or demo while
  // recording), the summary starts here.
  float text_x = b.x0() + f(2 * static_cast<std::int64_t>(b.skin.wells.w1_left) + 2);
  const TavroState::Kind kind = b.v.herd.state.kind;
  if (!((kind == TavroState::Kind::demo && !b.v.record) || kind == TavroState::Kind::down)) return text_x;
  const bool down = kind == TavroState::Kind::down;
  const Rect box{{text_x, b.band_top}, {text_x + kBadgeWidth, b.band_bottom}};
  b.painter.AddRectFilled(box.min, box.max, im_colour(badge_colour(down ? p.alert : p.amber)));
  const std::string_view word = down ? "DOWN" : "DEMO";
  // The word is drawn with the skin's badge texture when there is one, else in the font, centred
  // and in black.
  if (b.skin.badge && b.skin.images.text) {
    draw_skin_text(b.painter, b.skin.badge->id(), b.glyphs_width, b.glyphs_height, word, box.min.x + 2, b.text_y);
  } else {
    paint_text(b.painter, b.gui, 8.5f, ImVec2((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2),
               Anchor::centre, kBlack, word);
  }
  if (hovering(box, b.bar)) ImGui::SetTooltip("%s", connection_label(b.v.herd.state).c_str());
  return box.max.x + 10;
}

// The skin's own window buttons in the last slice.
void draw_buttons(const SkinBar& b, BarClicks& clicks) {
  const RgbaImage& bitmap = b.skin.images.titlebar;
  const float tw = static_cast<float>(bitmap.width), th = static_cast<float>(bitmap.height);
  for (int i = 0; i < 3; ++i) {
    const SkinButton& button = kButtons[i];
    // Offsets are 0, 20 and 40 points from the buttons' slice. Each button is an 18-point square 7
    // points below the top.
    const float bx = b.slices.tail + f(2 * (static_cast<std::int64_t>(button.strip_x) - kButtonsColumn));
    const Rect r{{bx, b.y0() + kButtonTop}, {bx + 2 * kButtonCell, b.y0() + (kButtonTop + 2 * kButtonCell)}};
    const ButtonState state_of = bar_button_area("wsz_btn", i, r);
    // A held button shows its pressed cell. The fold button's cells also follow `expanded`.
    const ImVec2 cell = state_of.held ? (b.v.expanded ? button.pressed_open : button.pressed)
                                      : (b.v.expanded ? button.normal_open : button.normal);
    // The UVs are the 9-pixel cell divided by the texture's size.
    b.painter.AddImage(b.skin.titlebar.id(), r.min, r.max, ImVec2(cell.x / tw, cell.y / th),
                       ImVec2((cell.x + kButtonCell) / tw, (cell.y + kButtonCell) / th));
    // Clicks are handled after drawing. Unlike the plain look, index 0 here minimises and index 2
    // closes.
    if (!state_of.clicked) continue;
    if (i == 0) b.gui.send(MinimizeWindow{});
    if (i == 1) clicks.fold = true;
    if (i == 2) b.gui.send(CloseWindow{});
  }
}

// The lights in the second well, in attention order, and "+n" for the rest.
void draw_lights(const SkinBar& b, double now, std::vector<UiAction>& actions, BarClicks& clicks) {
  const Palette& p = b.v.palette;
  const std::vector<std::size_t>& order = b.v.texts.order;
  // From 10 agents on, only 7 lights are shown, so 10 agents give 7 lights and "+3".
  const SkinLedLayout leds = skin_led_layout(b.slices.well2, b.y0(), b.band.top, b.band.bottom, order.size());
  for (std::size_t j = 0; j < leds.leds.size(); ++j) {
    const Agent& agent = b.v.herd.agents[order[j]];
    const LedSlot& slot = leds.leds[j];
    const bool needs = needs_user(agent);
    draw_led(b.painter, p, &b.skin.images, slot.centre.x, slot.centre.y, agent.status, needs, now);
    if (b.v.selected == agent.pane_id) {
      // The mark's colour comes from the same inputs at `now`, so it matches the light.
      const LedColour light = led_colour(p, &b.skin.images, agent.status, needs, now);
      b.painter.AddRectFilled(slot.marker.min, slot.marker.max, im_colour(light.colour));
    }
    led_area(agent, j, slot.hover, now, actions, clicks);
  }
  if (!leds.overflow) return;
  const std::string more = "+" + std::to_string(order.size() - leds.leds.size());
  if (b.has_glyphs) {
    draw_skin_text(b.painter, b.skin.glyphs->id(), b.glyphs_width, b.glyphs_height, more, leds.overflow_x, b.text_y);
  } else {
    paint_text(b.painter, b.gui, 8, ImVec2(leds.overflow_x, (b.band_top + b.band_bottom) / 2), Anchor::left, p.lcd,
               more);
  }
}

// The status line in the first well, from `text_x`: in the skin's glyphs as
// a marquee, else in the font, scrolling while it does not fit.
void draw_summary(const SkinBar& b, float text_x, double now) {
  const std::string summary = skin_summary(b.v.texts.status_line);
  // The text range ends 2 points before well 1's screen end and is never reversed.
  const float end = b.slices.e1 - 2;
  const Rect range{{text_x, b.band_top}, {std::max(text_x, end), b.band_bottom}};
  if (b.has_glyphs) {
    // One cell per 10 screen points, which is 5 strip pixels. E.g. 95 points give 9 cells.
    const auto cells = static_cast<std::size_t>(std::max(0.0f, std::floor((end - text_x) / 10)));
    draw_skin_text(b.painter, b.skin.glyphs->id(), b.glyphs_width, b.glyphs_height,
                   marquee_cells(summary, cells, b.v.still, now), text_x, b.text_y);
    return;
  }
  const float width = text_width(b.gui, 11, summary);
  const float range_width = end - text_x;
  float x = text_x;
  // Only text that overflows moves. It starts at end + 2 and travels left at 48 points a second
  // over the range width plus the text width, clipped to the range.
  if (width > range_width && !b.v.still) x = end + 2 - static_cast<float>(std::fmod(48.0 * now, range_width + width));
  paint_text(b.painter, b.gui, 11, ImVec2(x, (b.band_top + b.band_bottom) / 2), Anchor::left, b.v.palette.lcd,
             summary, &range);
}

}  // namespace

BarTextBand bar_text_band(const StripWells& wells) {
  const auto t1 = static_cast<std::int64_t>(wells.w1_top), b1 = static_cast<std::int64_t>(wells.w1_bottom);
  // If well 1's height (b1 - t1) lies outside -1..4, its rows are kept as they are. Otherwise a
  // 6-row band is centred on it, with its top between 1 and 7. E.g. rows 4..6 give pad 2 and a
  // band of 2..7.
  if (b1 - t1 < -1 || b1 - t1 > 4) return {wells.w1_top, wells.w1_bottom};
  const std::int64_t pad = (5 - (b1 - t1) + 1) / 2;  // ⌈(5 − (B1 − T1)) / 2⌉
  const std::int64_t top = t1 > pad ? std::min<std::int64_t>(t1 - pad, 7) : 1;
  return {static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(top + 5)};
}

StripSlices strip_slices(const StripWells& w, float x0, float x1) {
  const std::int64_t l1 = w.w1_left, r1 = w.w1_right, l2 = w.w2_left, r2 = w.w2_right;
  StripSlices s;
  s.border = x0 + f(2 * (l1 - 3));
  const std::int64_t wells_end = kWellsEnd;
  // The joint is the gap between the wells, doubled. When the wells touch, it is the part after
  // well 2 plus 6 points.
  s.joint = l2 > r1 + 1 ? f(2 * (l2 - r1 - 1)) : f(2 * (wells_end - r2) + 6);
  // The fixed parts are placed from the right, so e1 absorbs any change in width. E.g. x1 = 500,
  // r2 = 160 and a 6-column gap: joint 12, e1 = 500 − 62 − 10 − 144 − 12 = 272, well2 284, tail
  // 438.
  s.e1 = x1 - kButtonsWidth - f(2 * (wells_end - r2)) - kLightsWidth - s.joint;
  s.well2 = s.e1 + s.joint;
  s.tail = x1 - kButtonsWidth;
  return s;
}

std::string skin_summary(std::string text) {
  static constexpr std::string_view kSeparator = "   \u00b7   ";
  // The separator is 8 bytes and its replacement 7, so the search resumes just after the
  // replacement.
  for (std::size_t at = text.find(kSeparator); at != std::string::npos; at = text.find(kSeparator, at + 7)) {
    text.replace(at, kSeparator.size(), "  ***  ");
  }
  return text;
}

std::string marquee_cells(const std::string& text, std::size_t cells, bool still, double now) {
  const std::vector<std::string_view> chars = characters_of(text);
  std::string out;
  // Text that fits, or a pending screenshot, shows the first `cells` characters without moving.
  if (chars.size() <= cells || still) {
    for (std::size_t i = 0; i < std::min(cells, chars.size()); ++i) out += chars[i];
    return out;
  }
  static constexpr std::string_view kGap = "  ***  ";
  // Scrolling cycles through the text plus a 7-character gap, one step every 0.22 s. E.g. 20
  // characters in 9 cells give a loop of 27. At now = 1.0 the view starts at character 4. At start
  // 15 it shows characters 15..19, then 4 gap characters.
  const std::size_t loop = chars.size() + kGap.size();
  const auto first = static_cast<std::size_t>(std::floor(now / 0.22)) % loop;
  for (std::size_t i = 0; i < cells; ++i) {
    const std::size_t at = (first + i) % loop;
    out += at < chars.size() ? chars[at] : kGap.substr(at - chars.size(), 1);
  }
  return out;
}

void draw_skin_bar(const BarView& v, GuiContext& gui, BarState& state, double now, std::vector<UiAction>& actions,
                   BarClicks& clicks, const Rect& bar) {
  const SkinBar b = skin_bar(v, gui, bar);
  // Everything is clipped to the bar. allocate_bar runs after the strip but before the badge,
  // buttons and lights, so those overlap it.
  b.painter.PushClipRect(bar.min, bar.max, true);
  draw_strip(b);
  const BarResponse response = allocate_bar(bar.min, bar.max);
  bar_input(state, gui, response, clicks);
  const float text_x = draw_badge(b);
  draw_buttons(b, clicks);
  draw_lights(b, now, actions, clicks);
  draw_summary(b, text_x, now);
  b.painter.PopClipRect();
}

}  // namespace trovik
