#pragma once
// The status bar: the herd's status line in an LCD well, or the skin's
// windowshade strip while a classic skin is worn.

#include "src/gui/gui_context.h"
#include "src/shade/app.h"

namespace trovik {

// Fills the main window's root area.
void draw_status_bar(const ShadeApp& app, GuiContext& gui);

}  // namespace trovik
