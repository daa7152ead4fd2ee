#pragma once
// The bar's right-click menu: two small borderless windows of its own beside
// the bar, drawn in the bar's frame through the shell's extra windows. The
// main window lists the sections (skin, size, phone, agents, voice), then
// "quit"; the section window beside it holds the open section's settings.
//
// A frame that shows the bar calls, in this order:
//   close_menu_on_bar_press (before the bar is drawn; hands over the model
//     field's edit when it closes the menu),
//   open_menu (from the bar's input, on a right click),
//   draw_menus (after the bar, the panel and their clicks),
//   menu_action with what draw_menus returned.

#include <optional>
#include <string>

#include "src/gui/gui_context.h"
#include "src/shade/app.h"
#include "src/shade/menu_action.h"
#include "src/shade/ui/menu_state.h"

namespace trovik {

// Shows the menu windows while the menu is open and returns what their rows
// asked for (empty when the menu is closed). Closes the menu after a row that
// closes it, Escape, the system's request, or focus lost for 0.25 s; never
// changes the bar window's size. Only the speech-model field's text
// (`model_text`) is edited in place; it is handed over whenever the field is
// left: by the focus, or with its window or the menu. Not to be called from
// inside another window's body.
[[nodiscard]] MenuAction draw_menus(std::optional<MenuState>& menu, const ShadeApp& app, std::string& model_text,
                                    GuiContext& gui, double now);

}  // namespace trovik
