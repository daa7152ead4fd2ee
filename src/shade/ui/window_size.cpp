/*
 * Works out the inner height the panel wants, turns a wanted height into window commands, and
 * steps the zoom. fit_window keeps the size it last sent, plus the outer position taken when the
 * window last grew from folded. A later fold can then put the window back where it was. It is
 * meant to be fed panel_height's result each frame.
 */
#include "src/shade/ui/window_size.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trovik {

namespace {
constexpr float kFoldedEdge = 30.5f;  // heights up to this count as folded
constexpr float kBaseWithSetup = 156;
constexpr float kBaseEmpty = 78;
}  // namespace

// Folded, the height stays 30 whatever the rows. The setup and empty bases replace the row sum,
// while the phone, link and new-agent parts add to it. For example, expanded with no setup, no
// rows and the new-agent form shown gives 78 + 60 = 138.
float panel_height(const PanelSections& s, std::span<const CardRow> rows) {
  float height = kBarHeight;
  if (s.expanded) {
    if (s.setup) {
      height = kBaseWithSetup;
    } else if (rows.empty()) {
      height = kBaseEmpty;
    } else {
      height = kBarHeight + kFooterHeight;
      for (const CardRow& row : rows) height += card_height(row);
    }
    if (s.show_phone) {
      if (s.phone_or_link) {
        height += kPhoneHeight;
      } else if (s.show_link_form) {
        height += kLinkFormHeight;
      }
    }
    if (s.show_new_agent) height += kNewAgentHeight;
  }
  return std::max(height, s.needed_height.value_or(0.0f));
}

std::vector<WindowCommand> fit_window(WindowFit& fit, float wanted, const std::optional<ImVec2>& outer) {
  const float dx = kWindowWidth - fit.window_size.x, dy = wanted - fit.window_size.y;
  // This is the distance between the wanted and stored sizes, width included, so a stored (0, 0)
  // always resends.
  if (std::sqrt(dx * dx + dy * dy) <= 0.5f) return {};
  // The outer position is recorded only on the step from folded to unfolded. An unknown outer
  // stores nothing.
  if (wanted > kFoldedEdge && fit.window_size.y <= kFoldedEdge) fit.saved_position = outer;
  const ImVec2 size(kWindowWidth, wanted);
  // Equal minimum and maximum sizes stop the window from being resized by hand.
  std::vector<WindowCommand> commands{SetMinInnerSize{size}, SetMaxInnerSize{size}, SetInnerSize{size}};
  fit.window_size = size;
  if (wanted <= kFoldedEdge) {
    // The saved position is used up on every fold, whether or not it is applied.
    const std::optional<ImVec2> saved = std::exchange(fit.saved_position, std::nullopt);
    // Back to where it was only when the system pushed it up on unfolding,
    // not when the user has moved it sideways since.
    if (saved && outer && std::fabs(outer->x - saved->x) < 0.5f && outer->y < saved->y - 0.5f) {
      commands.emplace_back(SetOuterPosition{*saved});
    }
  }
  return commands;
}

std::optional<float> zoom_after_keys(float zoom, ZoomKeys keys) {
  float next = zoom;
  if (keys.zero) {
    next = 1.0f;
  } else {
    if (keys.plus) next += kZoomStep;
    if (keys.minus) next -= kZoomStep;
  }
  // The zoom is clamped before the comparison, so keys pressed at a limit return nothing. Plus and
  // minus pressed together cancel out.
  next = std::clamp(next, kMinZoom, kMaxZoom);
  if (std::fabs(next - zoom) <= 0.01f) return std::nullopt;
  return next;
}

}  // namespace trovik
