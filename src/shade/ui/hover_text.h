#pragma once
// Hover texts read whole. A hover text shows inside its own window (a menu
// window is a small native window that clips it), so it is wrapped to that
// window's width and put under the item it explains, or over it when there
// is no room below: never on the item or the items beside it.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "src/gui/gui_context.h"
#include "src/image/palette.h"
#include "src/shade/ui/bar_layout.h"

namespace trovik {

// Whether the window can grow to make room for a hover text (a menu window
// is as tall as its content) or keeps its size.
enum class HoverRoom : std::uint8_t { fixed, grows };

struct HoverPlace {
  ImVec2 pos;
  bool below = false;  // under the item
};

// Where a hover text of `size` goes for `item` in `window` (all in points):
// under the item, else over it; with room for neither, under it in a window
// that grows, else wherever it fits best inside the window. It starts at the
// item's left edge, pushed in from the window's sides.
[[nodiscard]] HoverPlace hover_text_place(const Rect& item, const Rect& window, ImVec2 size, HoverRoom room);

// Shows `text` as the hover text of the last item drawn, in the current font.
// Returns how far down the window must reach for it (screen points) when it
// goes under the item; a window that grows makes that much room.
std::optional<float> hover_text(std::string_view text, HoverRoom room = HoverRoom::fixed);

// Paints one line with its left end at `at` (vertically its middle), cut
// with "…" to `width`; when it was cut, hovering it (over the band from
// `band_top`, `band_height` tall) shows the whole text. Returns the
// rectangle the painted text takes.
Rect paint_cut_text(ImDrawList& painter, const GuiContext& gui, float size, ImVec2 at, Rgba colour,
                    std::string_view text, float width, float band_top, float band_height);

}  // namespace trovik
