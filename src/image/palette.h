#pragma once
// The 16 colours that all painting uses, from a built-in look or derived from
// a classic skin.

#include <array>
#include <cstdint>
#include <string_view>

#include "src/image/rgba.h"

namespace trovik {

struct Palette {
  Rgba bg, panel, btn, edge, btnedge, fg, dim, hi, well, well_dark, lcd, lcd_dim, sel, sel_fg, alert, amber;

  friend bool operator==(const Palette&, const Palette&) = default;
};

// "ice" and "amber" give those looks; every other setting, exactly compared,
// gives classic ("wsz:" settings included).
[[nodiscard]] Palette look_palette(std::string_view skin_setting);
[[nodiscard]] inline Palette builtin_look(std::string_view skin_setting) { return look_palette(skin_setting); }

[[nodiscard]] float luma(Rgba c);
// Lightens (on a dark background) or darkens (on a light one) a colour until
// its luma stands at least 100 apart from the background, at most 8 steps.
[[nodiscard]] Rgba readable_colour(Rgba c, Rgba background);

}  // namespace trovik
