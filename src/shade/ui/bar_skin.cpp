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

constexpr std::uint32_t kUnfocusedStripY = 42;
constexpr float kBadgeWidth = 44;
constexpr Rgba kBlack{0, 0, 0, 255};

std::int64_t floor_half(std::int64_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }
float f(std::int64_t v) { return static_cast<float>(v); }

std::vector<std::string_view> characters_of(std::string_view text) {
  std::vector<std::string_view> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char ch = decode_utf8(text, pos);
    chars.push_back(text.substr(pos, ch.len));
    pos += ch.len;
  }
  return chars;
}

// The skin's window buttons: strip x, normal and pressed cells (folded, then
// unfolded for the fold button).
struct SkinButton {
  std::uint32_t strip_x;
  ImVec2 normal, pressed, normal_open, pressed_open;
};
const SkinButton kButtons[3] = {
    {244, {9, 0}, {9, 9}, {9, 0}, {9, 9}},        // minimise
    {254, {0, 27}, {9, 27}, {0, 18}, {9, 18}},    // fold
    {264, {18, 0}, {18, 9}, {18, 0}, {18, 9}},    // close
};

}  // namespace

BarTextBand bar_text_band(const StripWells& wells) {
  const auto t1 = static_cast<std::int64_t>(wells.w1_top), b1 = static_cast<std::int64_t>(wells.w1_bottom);
  if (b1 - t1 < -1 || b1 - t1 > 4) return {wells.w1_top, wells.w1_bottom};
  const std::int64_t pad = (5 - (b1 - t1) + 1) / 2;  // ⌈(5 − (B1 − T1)) / 2⌉
  const std::int64_t top = t1 > pad ? std::min<std::int64_t>(t1 - pad, 7) : 1;
  return {static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(top + 5)};
}

StripSlices strip_slices(const StripWells& w, float x0, float x1) {
  const std::int64_t l1 = w.w1_left, r1 = w.w1_right, l2 = w.w2_left, r2 = w.w2_right;
  StripSlices s;
  s.border = x0 + f(2 * (l1 - 3));
  s.joint = l2 > r1 + 1 ? f(2 * (l2 - r1 - 1)) : f(2 * (165 - r2) + 6);
  s.e1 = x1 - 62 - f(2 * (165 - r2)) - 144 - s.joint;
  s.well2 = s.e1 + s.joint;
  s.tail = x1 - 62;
  return s;
}

std::string skin_summary(std::string text) {
  static constexpr std::string_view kSeparator = "   \u00b7   ";
  for (std::size_t at = text.find(kSeparator); at != std::string::npos; at = text.find(kSeparator, at + 7)) {
    text.replace(at, kSeparator.size(), "  ***  ");
  }
  return text;
}

std::string marquee_cells(const std::string& text, std::size_t cells, bool still, double now) {
  const std::vector<std::string_view> chars = characters_of(text);
  std::string out;
  if (chars.size() <= cells || still) {
    for (std::size_t i = 0; i < std::min(cells, chars.size()); ++i) out += chars[i];
    return out;
  }
  static constexpr std::string_view kGap = "  ***  ";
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
  const WszSkin& skin = *v.skin;
  const Palette& p = v.palette;
  const RgbaImage& bitmap = skin.images.titlebar;
  const StripWells& w = skin.wells;
  const float x0 = bar.min.x, x1 = bar.max.x, y0 = bar.min.y;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.PushClipRect(bar.min, bar.max, true);

  const std::uint32_t strip_y = gui.viewport().focused ? kStripY : kUnfocusedStripY;
  const Rgba fill = bitmap.at(std::min<std::int64_t>(bitmap.width - 1, 103), std::min<std::int64_t>(bitmap.height - 1, strip_y));
  painter.AddRectFilled(bar.min, bar.max, im_colour({fill.r, fill.g, fill.b, 255}));

  const BarTextBand band = bar_text_band(w);
  const StripSlices s = strip_slices(w, x0, x1);
  const float tw = static_cast<float>(bitmap.width), th = static_cast<float>(bitmap.height);
  const StripTarget strip{skin.titlebar.id(), &painter, tw, th, kStripX, strip_y, kStripWidth, kStripHeight, y0 + 1, 2};
  const auto span = [&](std::uint32_t c0, std::uint32_t c1, float a, float b, std::uint32_t st, std::uint32_t sb) {
    if (b > a) draw_skin_strip(strip, c0, c1, a, b, st, sb, band.top, band.bottom);
  };
  const std::int64_t l1 = w.w1_left, r1 = w.w1_right, l2 = w.w2_left, r2 = w.w2_right;
  if (l1 >= 4) draw_skin_strip(strip, 0, w.w1_left - 4, x0, s.border, 0, 13, 0, 13);
  span(w.w1_left - 3, w.w1_left - 1, s.border, s.border + 6, w.w1_top, w.w1_bottom);
  span(w.w1_left, w.w1_right, s.border + 6, s.e1, w.w1_top, w.w1_bottom);
  if (l2 > r1 + 1) {
    const std::int64_t half = (l2 - r1 - 1) / 2;
    if (half > 0) span(w.w1_right + 1, static_cast<std::uint32_t>(r1 + half), s.e1, s.e1 + f(2 * half), w.w1_top, w.w1_bottom);
    span(static_cast<std::uint32_t>(r1 + 1 + half), w.w2_left - 1, s.e1 + f(2 * half), s.well2, w.w2_top, w.w2_bottom);
  } else {
    if (r2 < 165) span(w.w2_right + 1, 165, s.e1, s.e1 + f(2 * (165 - r2)), w.w2_top, w.w2_bottom);
    span(w.w1_left - 3, w.w1_left - 1, s.e1 + f(2 * (165 - r2)), s.well2, w.w1_top, w.w1_bottom);
  }
  span(w.w1_left, w.w1_right, s.well2, s.well2 + 144, w.w1_top, w.w1_bottom);
  if (r2 < 165) span(w.w2_right + 1, 165, s.well2 + 144, s.tail, w.w2_top, w.w2_bottom);
  draw_skin_strip(strip, 244, 274, s.tail, x1, 0, 13, 0, 13);

  const BarResponse response = allocate_bar(bar.min, bar.max);
  bar_input(state, gui, response, clicks);

  const std::int64_t h = static_cast<std::int64_t>(band.bottom) - band.top;
  const float text_y = y0 + 1 + f(2 * band.top) + f(2 * floor_half(h - 5));
  const float band_top = y0 + 1 + f(2 * band.top), band_bottom = y0 + 1 + f(2 * (band.bottom + 1));
  const bool has_glyphs = skin.glyphs && skin.images.text;
  const float gw = has_glyphs ? static_cast<float>(skin.images.text->width) : 0;
  const float gh = has_glyphs ? static_cast<float>(skin.images.text->height) : 0;

  // The badge: DEMO on amber, DOWN on alert, lightened for black text.
  float text_x = x0 + f(2 * l1 + 2);
  const TavroState::Kind kind = v.herd.state.kind;
  if ((kind == TavroState::Kind::demo && !v.record) || kind == TavroState::Kind::down) {
    const bool down = kind == TavroState::Kind::down;
    const Rect box{{text_x, band_top}, {text_x + kBadgeWidth, band_bottom}};
    painter.AddRectFilled(box.min, box.max, im_colour(badge_colour(down ? p.alert : p.amber)));
    const std::string_view word = down ? "DOWN" : "DEMO";
    if (skin.badge && skin.images.text) {
      draw_skin_text(painter, skin.badge->id(), gw, gh, word, box.min.x + 2, text_y);
    } else {
      paint_text(painter, gui, 8.5f, ImVec2((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2),
                 Anchor::centre, kBlack, word);
    }
    if (hovering(box, bar)) ImGui::SetTooltip("%s", connection_label(v.herd.state).c_str());
    text_x = box.max.x + 10;
  }

  // The skin's own window buttons.
  for (int i = 0; i < 3; ++i) {
    const SkinButton& b = kButtons[i];
    const float bx = s.tail + f(2 * (static_cast<std::int64_t>(b.strip_x) - 244));
    const Rect r{{bx, y0 + 7}, {bx + 18, y0 + 25}};
    const ButtonState state_of = bar_button_area("wsz_btn", i, r);
    const ImVec2 cell = state_of.held ? (v.expanded ? b.pressed_open : b.pressed) : (v.expanded ? b.normal_open : b.normal);
    painter.AddImage(skin.titlebar.id(), r.min, r.max, ImVec2(cell.x / tw, cell.y / th),
                     ImVec2((cell.x + 9) / tw, (cell.y + 9) / th));
    if (!state_of.clicked) continue;
    if (i == 0) gui.send(MinimizeWindow{});
    if (i == 1) clicks.fold = true;
    if (i == 2) gui.send(CloseWindow{});
  }

  // The lights in the second well.
  const std::vector<std::size_t>& order = v.texts.order;
  const SkinLedLayout leds = skin_led_layout(s.well2, y0, band.top, band.bottom, order.size());
  for (std::size_t j = 0; j < leds.leds.size(); ++j) {
    const Agent& agent = v.herd.agents[order[j]];
    const LedSlot& slot = leds.leds[j];
    const bool needs = needs_user(agent);
    draw_led(painter, p, &skin.images, slot.centre.x, slot.centre.y, agent.status, needs, now);
    if (v.selected == agent.pane_id) {
      const LedColour light = led_colour(p, &skin.images, agent.status, needs, now);
      painter.AddRectFilled(slot.marker.min, slot.marker.max, im_colour(light.colour));
    }
    led_area(agent, j, slot.hover, now, actions, clicks);
  }
  if (leds.overflow) {
    const std::string more = "+" + std::to_string(order.size() - leds.leds.size());
    if (has_glyphs) {
      draw_skin_text(painter, skin.glyphs->id(), gw, gh, more, leds.overflow_x, text_y);
    } else {
      paint_text(painter, gui, 8, ImVec2(leds.overflow_x, (band_top + band_bottom) / 2), Anchor::left, p.lcd, more);
    }
  }

  // The summary in the first well.
  const std::string summary = skin_summary(v.texts.status_line);
  const float end = s.e1 - 2;
  const Rect range{{text_x, band_top}, {std::max(text_x, end), band_bottom}};
  if (has_glyphs) {
    const auto cells = static_cast<std::size_t>(std::max(0.0f, std::floor((end - text_x) / 10)));
    draw_skin_text(painter, skin.glyphs->id(), gw, gh, marquee_cells(summary, cells, v.still, now), text_x, text_y);
  } else {
    const float width = text_width(gui, 11, summary);
    const float range_width = end - text_x;
    float x = text_x;
    if (width > range_width && !v.still) x = end + 2 - static_cast<float>(std::fmod(48.0 * now, range_width + width));
    paint_text(painter, gui, 11, ImVec2(x, (band_top + band_bottom) / 2), Anchor::left, p.lcd, summary, &range);
  }
  painter.PopClipRect();
}

}  // namespace trovik
