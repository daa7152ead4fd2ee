#pragma once
// What runs inside one menu window: its rows drawn and answered (clicks,
// hover texts, the model field), and the window's frame painted around them
// and measured for the next frame.

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "src/gui/window.h"
#include "src/shade/menu_action.h"
#include "src/shade/ui/menu_entry.h"
#include "src/shade/ui/menu_rows.h"
#include "src/shade/ui/menu_state.h"

namespace trovik {

// What a window's report says to the frame.
struct WindowReport {
  ImVec2 size;  // the content with its frame, rounded up
  bool close = false;
  bool focused = false;
};

// What the rows of one window asked for in this frame.
struct RowsOutcome {
  std::optional<SectionRow> clicked;
  std::optional<SectionRow> hovered;
  MenuAction action;
  VoiceOp voice = VoiceOp::none;
  std::size_t model = 0;
  std::optional<std::string> model_field_left;  // the field's text when it lost focus
  bool model_field_changed = false;
  bool close = false;
  std::optional<float> hover_reach;  // how far down the window must reach for a hover text shown
};

// The rows at the layout cursor, `width` wide, top to bottom; `model_text`
// is the model field's text (null: the rows hold no field). A hover text
// with no room above or below its row gets room under the rows.
void draw_rows(const MenuLook& look, float width, std::span<const MenuRow> rows, std::string* model_text,
               RowsOutcome& out);

// Paints the window's frame under the rows `body` draws and measures both;
// the report asks to close on Escape or the system's request.
[[nodiscard]] WindowReport menu_window_viewport(const WindowFrame& frame, float width, const MenuLook& look,
                                                const std::function<void(float row_width)>& body);

}  // namespace trovik
