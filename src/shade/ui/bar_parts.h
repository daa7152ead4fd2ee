#pragma once
// Pieces both looks of the bar share: the pointer on the bar (moves, double
// clicks, the menu), the lights' hover texts and clicks, the window buttons'
// effects. Internal to the bar's drawing.

#include <imgui.h>

#include <string_view>
#include <vector>

#include "src/shade/ui/bar.h"
#include "src/shade/ui/bar_layout.h"

namespace trovik {

// The bar's response: the bar is an invisible button over the whole strip
// that later buttons and lights may overlap.
struct BarResponse {
  bool hovered = false;   // the pointer is on the bar itself, not on a button or light over it
  bool held = false;      // the primary button went down on the bar and is held
  Rect rect;
};
[[nodiscard]] BarResponse allocate_bar(ImVec2 min, ImVec2 max);

// Moves, double clicks and the secondary click; runs right after the bar's
// background, before any button or light.
void bar_input(BarState& state, GuiContext& gui, const BarResponse& bar, BarClicks& clicks);

// A light's hover and click area; a click appends "front" and unfolds.
void led_area(const Agent& agent, std::size_t index, const Rect& area, double now, std::vector<UiAction>& actions,
              BarClicks& clicks);

// A window button's area: clicked and pressed.
struct ButtonState {
  bool clicked = false;
  bool held = false;
  bool hovered = false;
};
[[nodiscard]] ButtonState bar_button_area(std::string_view salt, int index, const Rect& area);

// The pointer hovers the rectangle inside the bar.
[[nodiscard]] bool hovering(const Rect& area, const Rect& bar);

}  // namespace trovik
