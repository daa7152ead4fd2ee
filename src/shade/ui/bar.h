#pragma once
// The 30-point windowshade bar at the top of the window: the connection
// badge, the window buttons, a light per agent with a mark under the
// selected one, and the herd's summary in a well, scrolling when it does not
// fit; painted with bevels in the palette, or rebuilt from a classic skin's
// windowshade strip. The bar is also the window's handle (bar_input).

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "core/herd/herd.h"
#include "core/herd/texts.h"
#include "src/gui/gui_context.h"
#include "src/shade/frame_actions.h"
#include "src/image/palette.h"
#include "src/wsz/wsz_skin.h"

namespace trovik {

// What the bar reads.
struct BarView {
  const Herd& herd;
  const HerdTexts& texts;  // derived from the herd above
  const Palette& palette;
  const WszSkin* skin = nullptr;  // null while a built-in look is worn
  bool expanded = false;
  bool record = false;            // "--record": no demo badge
  bool still = false;             // a screenshot is pending: the summary does not scroll
  std::optional<std::string> selected{};  // the pane the bar's answer keys act on
};

// What the bar's clicks ask of the frame: the panel below is drawn as they
// leave it, and they are carried out first after drawing.
struct BarClicks {
  bool fold = false;               // the fold button or a double click: fold or unfold
  bool expand = false;             // a light was clicked: unfold
  std::optional<ImVec2> menu_at;   // a secondary click: open the menu there (screen points)
};

// The bar's own state between frames: the press point while a window move
// may start.
struct BarState {
  std::optional<ImVec2> drag;
};

// Draws the bar at the layout cursor of the current window, the full
// available width × 30. Light clicks append "front" actions; the window
// buttons and the move are window commands.
void draw_bar(const BarView& view, GuiContext& gui, BarState& state, double now, std::vector<UiAction>& actions,
              BarClicks& clicks);

// The built-in look's badge text for a connection state: "DEMO" (none while
// recording), "…", "tavro {version}" or "DOWN".
[[nodiscard]] std::string badge_text(const TavroState& state, bool record);

}  // namespace trovik
