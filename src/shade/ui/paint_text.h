#pragma once
// One-line text in the monospace family at a fixed size, anchored at its
// left end, right end or centre and vertically centred on a y, optionally
// clipped to a rectangle.

#include <imgui.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "src/gui/gui_context.h"
#include "src/shade/ui/bar_layout.h"
#include "src/image/palette.h"

namespace trovik {

enum class Anchor : std::uint8_t { left, right, centre };

[[nodiscard]] float text_width(const GuiContext& gui, float size, std::string_view text);

// Which end of a text that does not fit gives way to "…".
enum class CutAt : std::uint8_t { end, start };

// The text as it fits `width` at this size: whole, or cut to fewer characters
// with "…" in place of the cut (nothing when not even that fits).
[[nodiscard]] std::string fit_text(const GuiContext& gui, float size, std::string_view text, float width,
                                   CutAt cut = CutAt::end);

// Paints the text with its anchor point at `at` (vertically its middle) and
// returns the rectangle it takes; `clip` limits the painting, not the layout.
Rect paint_text(ImDrawList& painter, const GuiContext& gui, float size, ImVec2 at, Anchor anchor, Rgba colour,
                std::string_view text, const Rect* clip = nullptr);

// Like paint_text with the text's left end at `x` and its top at `top`.
void paint_text_at(ImDrawList& painter, const GuiContext& gui, float size, ImVec2 top_left, Rgba colour,
                   std::string_view text, const Rect* clip = nullptr);

}  // namespace trovik
