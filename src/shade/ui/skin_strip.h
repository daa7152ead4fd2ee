#pragma once
// The status bar in a classic skin's clothes: the windowshade strip
// stretched across the bar with its first well holding the herd's status
// line in the skin's bitmap font and its second well the agents' lights.

#include <imgui.h>

#include "src/gui/gui_context.h"
#include "src/shade/app.h"

namespace trovik {

// The rows of the strip the bar writes its text on: the first well's rows,
// or a 5-row band around them when the well is too flat for the font.
struct TextBand {
  std::uint32_t top = 0, bottom = 0;

  friend bool operator==(const TextBand&, const TextBand&) = default;
};
[[nodiscard]] TextBand text_band(const StripWells& wells);

// Paints the bar, 30 points high and `width` wide, from `origin`; the app
// must wear a skin.
void draw_skin_strip_bar(const ShadeApp& app, GuiContext& gui, ImDrawList& draw, ImVec2 origin, float width);

}  // namespace trovik
