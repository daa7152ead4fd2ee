#pragma once
// One frame of what the window shows: the zoom keys, the agents' display
// rows, the window fitted to its content, the bar, the panel when unfolded,
// then the clicks carried out in click order, the menu windows and what they
// picked. Drawing only reads the application object and collects clicks.

#include <optional>
#include <string>
#include <vector>

#include "src/gui/gui_context.h"
#include "src/shade/app.h"
#include "src/shade/ui/bar.h"
#include "src/shade/ui/frame_actions.h"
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
  std::optional<std::string> tall_pane;  // the one card shown tall
  bool focus_prompt = false;             // the front card's prompt field takes focus once
  NewAgentTexts new_agent;
  ConversationLayouts conversations;
  std::optional<MenuState> menu;
  // Measurements only: every card drawn open and tall, the heaviest panel.
  bool every_card_open_and_tall = false;
};

void draw_frame_ui(ShadeApp& app, FrameUi& ui, GuiContext& gui);

// Carries out the frame's clicks in order, each written to the developer log
// as "act" first.
void apply_ui_actions(ShadeApp& app, FrameUi& ui, UiHost& host, const std::vector<UiAction>& actions, double now);

// What the panel's set-up buttons do, after drawing.
void apply_setup_press(ShadeApp& app, UiHost& host, SetupPress press, double now);

}  // namespace trovik
