#pragma once
// The panel that unfolds under the bar: a stack of full-width sections, top
// to bottom: the phone section, the new-agent form, the multiplexer's set-up
// help (or a notice for an empty herd), a card per agent and the footer.
// Their heights are fixed, so that the window is sized before drawing.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/herd/herd.h"
#include "src/shade/setup_press.h"
#include "src/shade/ui/card.h"
#include "src/shade/ui/new_agent.h"

namespace trovik {

// The multiplexer's set-up help, while it was not reachable at start.
struct SetupHelp {
  std::optional<std::string> exe;   // the executable's path when found
  std::optional<std::string> note;  // the outcome of the last INSTALL or START press
};

// What the panel's own buttons ask for, carried out after drawing.
struct PanelClicks {
  bool toggle_new_agent = false;  // + AGENT
  bool cancel_new_agent = false;  // the form's CANCEL
  SetupPress setup = SetupPress::none;
};

struct PanelView {
  const Herd& herd;
  const SetupHelp* setup = nullptr;
  bool record = false;
  bool show_phone = false;
  bool show_new_agent = false;
  std::span<const std::string> kinds{};  // read only while the form shows
  std::span<const std::string> folders{};
};

// The set-up help's texts: title, explanation, command line, first button.
struct SetupTexts {
  std::string title, explanation, command, button;
};
[[nodiscard]] SetupTexts setup_texts(const SetupHelp& setup);

// Draws the panel from the layout cursor down. `phone_section` draws the
// phone section where it belongs (it sizes itself).
void draw_panel(const PanelView& view, CardContext& cards, std::span<const CardRow> rows, NewAgentTexts& new_agent,
                std::optional<float>& needed_height, PanelClicks& clicks, const std::function<void()>& phone_section);

}  // namespace trovik
