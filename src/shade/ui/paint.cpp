/*
 * Paints the bar's flat widgets with the toolkit's draw list: colour scaling on premultiplied Rgba
 * values, one-point bevels and wells, and bevelled buttons. A button's look is picked by
 * bevel_button_look from its latched, enabled, hover and held states. The file also formats agent
 * ages and picks an ink for each agent status. The button registers an invisible toolkit item at
 * the layout cursor and then paints over that item's rectangle.
 */
#include "src/shade/ui/paint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/wsz/led.h"

namespace trovik {
namespace {

std::uint8_t channel(float v) {
  // Negatives and NaN give 0, and values from 255 up give 255; in between, the fraction is
  // dropped, not rounded.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

void fill(ImDrawList& painter, ImVec2 min, ImVec2 max, Rgba colour) {
  painter.AddRectFilled(min, max, im_colour(colour));
}

}  // namespace

ImU32 im_colour(Rgba premultiplied) { return premultiplied_to_imu32(premultiplied); }

Rgba scaled_all(Rgba c, float k, Rounding rounding) {
  // Adding 0.5 before channel's truncation rounds to nearest: 101 at k 0.6 is 60.6, which becomes
  // 61 instead of 60.
  const float add = rounding == Rounding::nearest ? 0.5f : 0.0f;
  const auto ch = [&](std::uint8_t v) { return channel(static_cast<float>(v) * k + add); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

Rgba lightened(Rgba c, float k) {
  const auto ch = [&](std::uint8_t v) {
    const float f = static_cast<float>(v);
    // Each colour channel moves toward 255 by the fraction k while alpha is kept: 100 at k 0.5
    // gives 177.
    return channel(f + (255.0f - f) * k);
  };
  return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

void draw_bevel(ImDrawList& painter, ImVec2 min, ImVec2 max, Rgba bottom_right, Rgba top_left, Rgba fill_colour) {
  fill(painter, min, max, fill_colour);
  fill(painter, min, ImVec2(max.x, min.y + 1), top_left);
  fill(painter, min, ImVec2(min.x + 1, max.y), top_left);
  // The bottom and right edges are drawn after the top and left ones, so they own the bottom-left
  // and top-right corner points.
  fill(painter, ImVec2(min.x, max.y - 1), max, bottom_right);
  fill(painter, ImVec2(max.x - 1, min.y), max, bottom_right);
}

void draw_bevel_raised(ImDrawList& painter, ImVec2 min, ImVec2 max, const Palette& p, Rgba fill_colour) {
  fill(painter, min, max, fill_colour);
  draw_bevel_raised_edges(painter, min, max, p);
}

void draw_bevel_raised_edges(ImDrawList& painter, ImVec2 min, ImVec2 max, const Palette& p) {
  fill(painter, min, ImVec2(max.x, min.y + 1), p.btnedge);
  fill(painter, min, ImVec2(min.x + 1, max.y), p.edge);
  fill(painter, ImVec2(min.x, max.y - 1), max, p.bg);
  fill(painter, ImVec2(max.x - 1, min.y), max, p.bg);
}

void draw_well(ImDrawList& painter, ImVec2 min, ImVec2 max, const Palette& p) {
  draw_bevel(painter, min, max, p.edge, p.well_dark, p.well);
}

ButtonLook bevel_button_look(const Palette& p, const TextInks& inks, Latched latched, Enabled enabled, bool hovered,
                             bool held) {
  // A disabled button is never sunken or offset, whatever the hover and held flags say.
  if (enabled == Enabled::no) return {false, p.panel, scaled_all(inks.panel.dim, 0.6f, Rounding::nearest), 0};
  const bool is_latched = latched == Latched::yes;
  const auto label = [&](const Inks& on) { return is_latched ? on.lcd : hovered ? on.hi : on.fg; };
  // A latched or held button sinks, and its label moves one point right and down.
  if (is_latched || held) return {true, p.panel, label(inks.panel), 1};
  return {false, hovered ? p.edge : p.btn, label(hovered ? inks.edge : inks.btn), 0};
}

ButtonResponse bevel_button(const GuiContext& gui, const Palette& p, const TextInks& inks, std::string_view label,
                            float width, Latched latched, Enabled enabled) {
  ButtonResponse r;
  r.min = ImGui::GetCursorScreenPos();
  const ImVec2 size(std::max(width, 1.0f), kButtonHeight);
  r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
  if (enabled == Enabled::yes) {
    // The id is the label's; callers salt it with PushID where labels repeat.
    r.clicked = ImGui::InvisibleButton(label.empty() ? "##button" : std::string(label).c_str(), size);
    r.held = ImGui::IsItemActive();
  } else {
    // A disabled button still takes its place in the layout but registers no click, and held stays
    // false.
    ImGui::Dummy(size);
  }
  r.hovered = ImGui::IsItemHovered();
  const ButtonLook look = bevel_button_look(p, inks, latched, enabled, r.hovered, r.held);

  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.PushClipRect(r.min, r.max, true);
  if (look.sunken) {
    draw_bevel(painter, r.min, r.max, p.edge, p.well_dark, look.fill);
  } else {
    draw_bevel_raised(painter, r.min, r.max, p, look.fill);
  }
  ImFont* font = gui.font(FontFamily::monospace, kButtonFontSize);
  if (font) {
    const ImVec2 text = font->CalcTextSizeA(kButtonFontSize, std::numeric_limits<float>::max(), 0.0f,
                                            label.data(), label.data() + label.size());
    // Example: a 60-wide button at x 10 with a 30-wide label puts the text at x 25, plus the
    // sunken offset.
    const ImVec2 at((r.min.x + r.max.x - text.x) * 0.5f + look.offset,
                    (r.min.y + r.max.y - text.y) * 0.5f + look.offset);
    painter.AddText(font, kButtonFontSize, at, im_colour(look.label), label.data(), label.data() + label.size());
  }
  painter.PopClipRect();
  return r;
}

std::string age_text(double seconds) {
  std::int64_t count = 0;
  // Seconds at or past 9.2e18 would overflow the int64 cast, so they show as the int64 maximum.
  if (seconds >= 9.2e18) {
    count = std::numeric_limits<std::int64_t>::max();
  } else if (seconds > 0) {  // false for NaN and negatives
    count = static_cast<std::int64_t>(seconds);
  }
  if (count < 60) return fmt::format("{}s", count);
  if (count < 3600) return fmt::format("{}m", count / 60);
  // Example: 3725 seconds gives 1h 02m; minutes are zero-padded to two digits.
  return fmt::format("{}h {:02}m", count / 3600, (count % 3600) / 60);
}

Rgba status_colour(const Inks& p, AgentStatus status, bool needs) {
  switch (status) {
    case AgentStatus::blocked: return p.amber;
    case AgentStatus::done: return needs ? p.lcd : p.lcd_dim;
    case AgentStatus::working: return p.hi;
    case AgentStatus::idle: return p.fg;
    // Unknown, and any value outside the enum, fall through to the dim ink.
    case AgentStatus::unknown: break;
  }
  return p.dim;
}

}  // namespace trovik
