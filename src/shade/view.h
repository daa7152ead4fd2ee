#pragma once
// What the window shows, as the logic and the drawing share it: the panel
// open or folded, its sections, the texts typed into its fields and the
// window size last sent. Widget-only state (hover, scroll, menus) stays with
// the drawing in src/shade/ui.

#include <string>

#include "core/herd/herd.h"
#include "core/herd/texts.h"
#include "src/base/seeded_hash.h"

namespace trovik {

struct View {
  bool expanded = false;  // the panel is open
  bool show_phone = false;
  bool show_link_form = false;
  bool show_new_agent = false;
  std::string relay_input;        // the Link form's relay address
  SeededMap<std::string> drafts;  // the prompt typed on each agent's card, by pane id
  float window_w = 0, window_h = 0;  // the size last sent to the window; zero sends it again
  HerdTexts herd_texts;              // the bar's texts, derived when the herd changes
};

// Drops the drafts of panes that left the herd.
void drop_stale_drafts(View& view, const Herd& herd);

}  // namespace trovik
