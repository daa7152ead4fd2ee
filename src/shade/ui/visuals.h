#pragma once
// The toolkit's own widgets styled from a palette, so they match the bar.

#include <imgui.h>

#include "src/image/palette.h"

namespace trovik {

[[nodiscard]] ImVec4 to_imvec4(Rgba c);
[[nodiscard]] ImU32 to_imu32(Rgba c);

// Starts from the dark style and sets the palette's colours, square corners
// and 1-px outlines.
void apply_palette_style(ImGuiStyle& style, const Palette& palette);

}  // namespace trovik
