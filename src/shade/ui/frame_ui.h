#pragma once
// One frame of what the window shows: the zoom keys, the agents' display
// rows, the window fitted to its content, the bar, the panel when unfolded,
// then the menu windows and the voice marks. Drawing only reads the
// application object (the fields edit their texts in place and the window
// size sent is remembered) and appends what was asked for; src/shade carries
// out what each part asked before the next part is drawn.

#include <cstdint>
#include <optional>
#include <string>

#include "core/herd/texts.h"
#include "src/gui/gui_context.h"
#include "src/shade/app.h"
#include "src/shade/frame_actions.h"
#include "src/shade/ui/bar.h"
#include "src/shade/ui/menu_state.h"
#include "src/shade/ui/new_agent.h"
#include "src/shade/ui/panel.h"

namespace trovik {

// The drawing side's own state, kept between frames beside the application
// object.
struct FrameUi {
  BarState bar;
  std::optional<ImVec2> saved_position;  // the outer position when the window last grew from folded
  std::optional<float> needed_height;    // the lowest point an open pick list needs
  std::uint64_t prompt_focus_given = 0;  // the last of the view's focus asks a card took
  HerdTexts herd_texts;                  // the bar's texts, derived when the herd changes
  ConversationLayouts conversations;
  std::optional<MenuState> menu;
  // Measurements only: every card drawn open and tall, the heaviest panel.
  bool every_card_open_and_tall = false;
};

// The whole frame: each part drawn, then what it asked for carried out.
void run_frame_ui(ShadeApp& app, FrameUi& ui, GuiContext& gui);

// The parts, in the frame's order. The zoom keys are taken before anything
// is drawn. The window's actions come in the order they are carried out:
// the bar's fold, the panel's own buttons, the phone section's, the set-up
// help's, then the lights' and cards' clicks in click order.
[[nodiscard]] FrameActions take_zoom_keys(const ShadeApp& app, GuiContext& gui);
[[nodiscard]] FrameActions draw_window(ShadeApp& app, FrameUi& ui, GuiContext& gui);
[[nodiscard]] FrameActions draw_menu_windows(ShadeApp& app, FrameUi& ui, GuiContext& gui);

}  // namespace trovik
