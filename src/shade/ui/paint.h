#pragma once
// The bar's and the panel's hard-edged look: bevelled rectangles, the 20-point
// bevelled button, colours handed to Dear ImGui, and short age texts.
//
// Our colours are premultiplied (a fading colour fades toward transparent);
// Dear ImGui takes straight alpha. `im_colour` is the one place that converts,
// where a colour is handed over.

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/herd/herd.h"
#include "src/gui/gui_context.h"
#include "src/image/palette.h"
#include "src/image/text_inks.h"

namespace trovik {

// A premultiplied colour in Dear ImGui's straight alpha.
[[nodiscard]] ImU32 im_colour(Rgba premultiplied);

enum class Rounding : std::uint8_t {
  truncate,  // value × k, clamped, truncated: the default for scaled colours
  nearest,   // value × k + 0.5, clamped, truncated
};
// All four channels (alpha too) × k, in 32-bit float, clamped to 0..255.
[[nodiscard]] Rgba scaled_all(Rgba premultiplied, float k, Rounding rounding = Rounding::truncate);
// Each of r, g, b moved toward 255 by the fraction k: c + (255 − c) × k,
// clamped and truncated; alpha unchanged.
[[nodiscard]] Rgba lightened(Rgba c, float k);

// Five filled rectangles: the fill, the top and left edges in `top_left`,
// then the bottom and right edges in `bottom_right` (so the top-right and
// bottom-left corner pixels take `bottom_right`). Sunken: dark top-left.
void draw_bevel(ImDrawList& painter, ImVec2 min, ImVec2 max, Rgba bottom_right, Rgba top_left, Rgba fill);
// Raised: top edge btnedge, left edge edge, bottom and right bg.
void draw_bevel_raised(ImDrawList& painter, ImVec2 min, ImVec2 max, const Palette& palette, Rgba fill);
// The raised edges alone, for a face painted in pieces.
void draw_bevel_raised_edges(ImDrawList& painter, ImVec2 min, ImVec2 max, const Palette& palette);
// A well: sunken, fill well, top-left well_dark, bottom-right edge.
void draw_well(ImDrawList& painter, ImVec2 min, ImVec2 max, const Palette& palette);

// An agent's status colour, on its card's name and its mark in the bar:
// blocked amber, done lcd (lcd_dim once seen), working hi, idle fg, unknown dim.
[[nodiscard]] Rgba status_colour(const Inks& inks, AgentStatus status, bool needs);
[[nodiscard]] inline Rgba status_colour(const Palette& palette, AgentStatus status, bool needs) {
  return status_colour(palette_inks(palette), status, needs);
}

enum class Latched : bool { no, yes };
enum class Enabled : bool { no, yes };

// How a bevelled button looks in one state.
struct ButtonLook {
  bool sunken = false;
  Rgba fill;
  Rgba label;       // premultiplied
  float offset = 0; // the label moves right and down by this while sunken

  friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};
// The label takes its ink on the face it is drawn on.
[[nodiscard]] ButtonLook bevel_button_look(const Palette& palette, const TextInks& inks, Latched latched,
                                           Enabled enabled, bool hovered, bool held);

struct ButtonResponse {
  bool clicked = false;
  bool hovered = false;
  bool held = false;
  ImVec2 min, max;
};

inline constexpr float kButtonHeight = 20;
inline constexpr float kButtonFontSize = 10.5f;

// A button `width` × 20 at the layout cursor of the current window, its label
// centred on one line in monospace 10.5 and clipped at the button's edges. A
// disabled button senses only the pointer's hover and never reports a click.
ButtonResponse bevel_button(const GuiContext& gui, const Palette& palette, const TextInks& inks, std::string_view label,
                            float width, Latched latched, Enabled enabled);

// "12s", "4m", "2h 05m": negative and not-a-number count as 0, no day unit.
[[nodiscard]] std::string age_text(double seconds);

}  // namespace trovik
