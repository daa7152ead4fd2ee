/*
 * Small edits to the view and herd state. Each function that changes the herd's front calls
 * herd_changed after the change.
 */
#include "src/shade/view.h"

#include "core/herd/herd_ops.h"

namespace trovik {

void drop_stale_drafts(View& view, const Herd& herd) {
  // Drafts are keyed by pane id. Any draft whose pane find_agent no longer finds is erased.
  std::erase_if(view.drafts, [&](const auto& entry) { return find_agent(herd, entry.first) == nullptr; });
}

void bring_to_front(Herd& herd, std::string_view pane) {
  mark_agent_seen(herd, pane);
  herd.front = std::string(pane);
  herd_changed(herd);
}

void clear_front(Herd& herd) {
  herd.front.reset();
  herd_changed(herd);
}

void toggle_fold(View& view, Herd& herd) {
  // The front is cleared only when folding, that is, while expanded is still true.
  if (view.expanded) clear_front(herd);
  view.expanded = !view.expanded;
}

void toggle_tall(View& view, std::string_view pane) {
  // The same pane again clears the choice; a different pane replaces it.
  if (view.tall_pane == pane) {
    view.tall_pane.reset();
  } else {
    view.tall_pane = std::string(pane);
  }
}

}  // namespace trovik
