#pragma once
// What drawing the panel writes besides the screen, for tests that draw it in
// a DrawRig frame: the actions, the prompt drafts, the form's texts and the
// presses, held here so that a test reads only what it checks.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/shade/ui/panel.h"

namespace trovik::testing {

struct PanelFrame {
  std::vector<UiAction> actions;
  SeededMap<std::string> drafts;
  bool focus = false;
  NewAgentTexts texts;
  std::optional<float> needed;
  PanelClicks clicks;
  ConversationLayouts layouts;

  // Draws the panel in `palette`; `phone_section` as draw_panel takes it.
  void draw(GuiContext& gui, const Palette& palette, const TextInks& inks, const PanelView& view,
            std::span<const CardRow> rows, const std::function<void()>& phone_section = {}) {
    CardContext cards{gui, palette, inks, nullptr, std::nullopt, drafts, focus, 10.0, actions, layouts};
    draw_panel(view, cards, rows, texts, needed, clicks, phone_section);
  }
};

}  // namespace trovik::testing
