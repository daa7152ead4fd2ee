#pragma once
// The new-agent form: pick a kind, type or pick a folder, optionally type a
// first prompt, press START. It only collects the texts; START records the
// "start" action, carried out after the frame.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/gui/gui_context.h"
#include "src/shade/frame_actions.h"
#include "src/shade/view.h"
#include "src/image/palette.h"

namespace trovik {

// What the form reads and writes in one frame.
struct NewAgentForm {
  GuiContext& gui;
  const Palette& palette;
  const TextInks& inks;
  std::span<const std::string> kinds;    // the kinds that can be started, in order
  std::span<const std::string> folders;  // the known folders, sorted
  NewAgentTexts& texts;
  std::optional<float>& needed_height;   // an open list raises it to its bottom
  std::vector<UiAction>& actions;
  bool cancel = false;                   // CANCEL was pressed: the form closes
};

inline constexpr std::string_view kNoKinds = "Tavro finds no agents here";
inline constexpr std::string_view kNoFolders = "no folders yet";

// A kind that is no longer startable gives way to the first startable one.
void settle_kind(NewAgentTexts& texts, std::span<const std::string> kinds);

// Draws the 60-point form at the layout cursor, the full available width.
void draw_new_agent_form(NewAgentForm& form);

}  // namespace trovik
