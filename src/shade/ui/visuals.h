#pragma once
// The toolkit's own widgets styled from a palette, so they match the bar.

#include <imgui.h>

#include "src/image/palette.h"
#include "src/image/text_inks.h"

namespace trovik {

[[nodiscard]] ImVec4 to_imvec4(Rgba c);
[[nodiscard]] ImU32 to_imu32(Rgba c);

// Starts from the dark style and sets the palette's colours, square corners
// and 1-px outlines. The toolkit's own text (tooltips, lists, windows) lies
// on btn and takes fg's ink there; its hints lie in wells and take dim's.
void apply_palette_style(ImGuiStyle& style, const Palette& palette, const TextInks& inks);

}  // namespace trovik
