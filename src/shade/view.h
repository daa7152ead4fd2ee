#pragma once
// What the window shows, as the logic and the drawing share it: the panel
// open or folded, its sections, the card shown tall, the texts typed into its
// fields and the window size last sent. Widget-only state (hover, scroll,
// menus) stays with the drawing in src/shade/ui.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/herd/herd.h"
#include "src/base/seeded_hash.h"

namespace trovik {

// The new-agent form's texts, kept across frames and across closing the form.
struct NewAgentTexts {
  std::string kind = "claude";
  std::string folder;
  std::string prompt;
};

struct View {
  bool expanded = false;  // the panel is open
  bool show_phone = false;
  bool show_link_form = false;
  bool show_new_agent = false;
  std::optional<std::string> tall_pane;  // the one card shown tall
  // Counts the times the front card's prompt field was asked to take the
  // focus; the drawing gives it once per ask.
  std::uint64_t prompt_focus_asked = 0;
  std::string relay_input;        // the Link form's relay address
  SeededMap<std::string> drafts;  // the prompt typed on each agent's card, by pane id
  NewAgentTexts new_agent;
  float window_w = 0, window_h = 0;  // the size last sent to the window; zero sends it again
};

// Drops the drafts of panes that left the herd.
void drop_stale_drafts(View& view, const Herd& herd);

// Marks the agent seen and makes it the front pane.
void bring_to_front(Herd& herd, std::string_view pane);
void clear_front(Herd& herd);
// Folds or unfolds the panel; folding leaves no front pane.
void toggle_fold(View& view, Herd& herd);
// The card shown tall, or back to the usual size when it was.
void toggle_tall(View& view, std::string_view pane);

}  // namespace trovik
