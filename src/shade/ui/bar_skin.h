#pragma once
// The bar in a classic skin's clothes: the windowshade strip of titlebar.bmp
// at twice its size, stretched so that its first well holds the summary (in
// the skin's bitmap font when it has one) and its second well the lights,
// with the skin's own window buttons.

#include <cstdint>
#include <string>
#include <vector>

#include "src/shade/ui/bar.h"
#include "src/shade/ui/bar_layout.h"
#include "src/wsz/skin_analysis.h"

namespace trovik {

// The rows of the strip the bar writes its text on: the first well's rows,
// or a 5-row band around them when the well is too flat for the font.
struct BarTextBand {
  std::uint32_t top = 0, bottom = 0;

  friend bool operator==(const BarTextBand&, const BarTextBand&) = default;
};
[[nodiscard]] BarTextBand bar_text_band(const StripWells& wells);

// Where the strip's slices end, from the bar's right edge and the wells.
struct StripSlices {
  float border = 0;   // the first well's left border starts here (x0 + 2(L1 − 3))
  float e1 = 0;       // the first well ends here
  float joint = 0;    // the width G between the two wells
  float well2 = 0;    // the second well's left (e1 + G)
  float tail = 0;     // the last slice (the window buttons) starts here: x1 − 62
};
[[nodiscard]] StripSlices strip_slices(const StripWells& wells, float x0, float x1);

// The summary as the skin shows it: "   ·   " becomes "  ***  ".
[[nodiscard]] std::string skin_summary(std::string text);
// The characters shown in `cells` glyph cells: the start of the text, or
// while it does not fit and the bar is not still a marquee stepping one
// character every 0.22 s round the text and "  ***  ".
[[nodiscard]] std::string marquee_cells(const std::string& text, std::size_t cells, bool still, double now);

void draw_skin_bar(const BarView& view, GuiContext& gui, BarState& state, double now, std::vector<UiAction>& actions,
                   BarClicks& clicks, const Rect& bar);

}  // namespace trovik
