#pragma once
// The single-line text field of every form on the bar and in its menu. The
// toolkit's own field puts back, on Esc, the text it had when it took the
// focus; here Esc only leaves the field, and what was typed stays.

#include <imgui.h>

#include <string>

#include "src/gui/gui_context.h"
#include "src/image/palette.h"
#include "src/image/text_inks.h"
#include "src/shade/ui/bar_layout.h"

namespace trovik {

struct FieldResponse {
  bool changed = false;  // the text changed this frame
  bool gained = false;   // it took the keyboard focus this frame
  bool lost = false;     // it gave the keyboard focus up this frame
  bool focused = false;  // it holds the keyboard focus now
};

// Whether the field asks for the keyboard focus this frame.
enum class TakeFocus { no, yes };

// The field at the cursor, as wide as the next item; `hint` may be null.
FieldResponse text_field(const char* id, const char* hint, std::string& text, TakeFocus focus = TakeFocus::no);

// The field over a well: inset 6 left and right and 2 top and bottom, in the
// monospace family at `size`, its text in lcd's ink on the well, on no
// frame of its own; the hint takes the style's (dim's ink on a well).
FieldResponse well_text_field(const GuiContext& gui, const Palette& palette, const TextInks& inks, const Rect& well,
                              float size, const char* id, const char* hint, std::string& text,
                              TakeFocus focus = TakeFocus::no);

// The field lost the focus through a press of Enter among the frame's events.
[[nodiscard]] bool left_by_enter(const GuiContext& gui, const FieldResponse& field);

}  // namespace trovik
