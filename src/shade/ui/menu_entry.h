#pragma once
// The menu's row painter: a 20-point row with an optional check mark, a
// label, a value on the right and a section arrow, highlighted in the
// palette's selection colours; its plain and dimmed wrappers; the weak note
// line and the separator of the menu windows.

#include <imgui.h>

#include <string_view>

#include "src/gui/gui_context.h"
#include "src/shade/ui/menu_rows.h"
#include "src/shade/ui/paint.h"
#include "src/image/palette.h"
#include "src/image/text_inks.h"

namespace trovik {

inline constexpr float kMenuFontSize = 11;
inline constexpr float kSeparatorHeight = 6;
inline constexpr float kNoteHeight = 16;  // a note of one line
inline constexpr float kNoteIndent = 20;
inline constexpr float kRowEndMargin = 8;  // between a row's text and its right end

// The colours and font of the menu, taken from the palette in use; each text
// colour is its ink on the fill it lies on.
struct MenuLook {
  ImFont* font = nullptr;  // nullptr: the current font
  float font_size = kMenuFontSize;
  Rgba fill;   // a highlighted row's fill: the selection colour
  Rgba on;     // text on a highlighted row
  Rgba text;   // ordinary text, on the face
  Rgba weak;   // values and notes, on the face
  Rgba line;   // separators
  Rgba outline;
  Rgba face;   // the window's fill
  Rgba list_text;   // ordinary text in the skins list, whose fill is panel
  Rgba field_text;  // a text field's text, on its well
};
[[nodiscard]] MenuLook menu_look(const Palette& palette, const TextInks& inks, const GuiContext& gui);

// How a row paints in one state: colours straight from the look.
struct EntryColours {
  bool filled = false;
  Rgba label;  // also the mark and the arrow
  Rgba value;
};
[[nodiscard]] EntryColours entry_colours(const MenuLook& look, bool highlighted);

struct RowResponse {
  bool clicked = false;
  bool hovered = false;
  float top = 0;  // the row's top y inside its window
};

// One row `width` wide at the layout cursor. Highlighted when selected, or
// hovered while enabled; a row inside a disabled block never highlights and
// never reports a click. The value is not cut: label and value may overlap.
RowResponse menu_entry(const MenuLook& look, float width, Check check, std::string_view label,
                       std::string_view value, bool arrow, bool selected);
// A plain row, dimmed and inert when not enabled.
RowResponse menu_row(const MenuLook& look, float width, Enabled enabled, std::string_view label);
// `menu_row` with its enabled state kept to the row alone: every action row
// of the menu is drawn this way.
RowResponse scoped_ui(const MenuLook& look, float width, Enabled enabled, std::string_view label);

// 20 points of space, then the text in the weak colour, wrapped to the
// `width` of the rows.
void settings_note(const MenuLook& look, float width, std::string_view text);
void menu_separator(const MenuLook& look, float width);

}  // namespace trovik
