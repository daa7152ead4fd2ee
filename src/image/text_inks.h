#pragma once
// The palette's text colours as they are drawn on each fill that holds text.
// A skin's palette is worked out from its bitmaps: its lcd is made readable
// against the font's own background, the rest against the skin's normal
// background, and either can vanish on another fill (a white font on a white
// well). So every text colour is kept once per fill, made readable against
// that fill where it is not. The built-in looks are drawn as they were chosen.

#include <cstdint>

#include "src/image/palette.h"

namespace trovik {

// The text colours of a palette on one fill.
struct Inks {
  Rgba fg, dim, hi, lcd, lcd_dim, amber, alert, sel_fg;

  friend bool operator==(const Inks&, const Inks&) = default;
};

// The inks on every fill the bar, the panel and the menus draw text on.
struct TextInks {
  Inks panel;  // the panel's sections, card headers, a card's buttons row, a sunken button
  Inks btn;    // the front card's header, the footer, raised buttons, menus, lists and tooltips
  Inks edge;   // a hovered button or list row
  Inks well;   // conversations, screens and text fields
  Inks bg;     // what the person wrote, in a conversation
  Inks sel;    // a highlighted menu row, the chosen row of a list

  friend bool operator==(const TextInks&, const TextInks&) = default;
};

enum class PaletteSource : std::uint8_t {
  look,  // a built-in look: every text keeps its colour
  skin,  // derived from a skin: each text colour made readable against its fill
};

// The palette's own text colours.
[[nodiscard]] Inks palette_inks(const Palette& palette);
[[nodiscard]] TextInks text_inks(const Palette& palette, PaletteSource source);

}  // namespace trovik
