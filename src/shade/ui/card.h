#pragma once
// An agent's card in the panel: a header line (light, name, folder, summary,
// status and age), and while open its conversation, its screen and a row of
// buttons: UNDO and a countdown while an answer waits, a button per numbered
// choice while the agent is blocked, or a prompt field with SEND. Every
// control records a UiAction; nothing changes the herd while drawing.

#include <optional>
#include <string>
#include <vector>

#include "src/base/seeded_hash.h"
#include "src/gui/gui_context.h"
#include "src/shade/ui/card_rows.h"
#include "src/shade/ui/card_text.h"
#include "src/shade/frame_actions.h"
#include "src/image/palette.h"
#include "src/image/text_inks.h"
#include "src/wsz/skin_images.h"

namespace trovik {

// What every card of a frame shares.
struct CardContext {
  GuiContext& gui;
  const Palette& palette;
  const TextInks& inks;                    // the palette's text colours on each fill
  const SkinImages* skin = nullptr;        // the lights' look; null while a built-in look is worn
  std::optional<std::string> armed_close;  // the pane whose × was pressed once, before its deadline
  SeededMap<std::string>& drafts;          // the prompt fields' texts, by pane
  bool& focus_prompt;                      // a front action asked: the front card's field takes focus, once
  double now = 0;
  std::vector<UiAction>& actions;
  ConversationLayouts& layouts;            // the conversations' lines, kept between frames
};

// A screen line's colour: calm agents' lines in `calm`; a blocked agent's
// prompt lines ("❯", ">") in `prompt`, the others in prompt × 0.8.
[[nodiscard]] Rgba screen_line_colour(std::string_view line, AgentStatus status, Rgba calm, Rgba prompt);

// Draws the card at the layout cursor, the full available width; the cursor
// ends under it (26 points for a closed card, card_height for an open one).
void draw_card(CardContext& context, const CardRow& row, std::size_t index);

}  // namespace trovik
