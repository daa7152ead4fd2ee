#pragma once
// The window follows its content: the panel's height worked out before
// anything is drawn, the window commands that fit the window to it (sent only
// when the wanted size moved by more than half a point), the position kept
// across unfolding and folding, and the zoom keys.

#include <imgui.h>

#include <optional>
#include <span>
#include <vector>

#include "src/gui/window.h"
#include "src/shade/settings.h"
#include "src/shade/ui/card_rows.h"

namespace trovik {

inline constexpr float kWindowWidth = 680;
inline constexpr float kBarHeight = 30;
inline constexpr float kFooterHeight = 22;
inline constexpr float kSetupHeight = 104;
inline constexpr float kEmptyNoticeHeight = 26;
inline constexpr float kPhoneHeight = 196;
inline constexpr float kLinkFormHeight = 56;
inline constexpr float kNewAgentHeight = 60;

// What the height depends on besides the rows.
struct PanelSections {
  bool expanded = false;
  bool setup = false;           // the multiplexer was not reachable at start
  bool show_phone = false;
  bool phone_or_link = false;   // the phone server runs or a relay link exists
  bool show_link_form = false;
  bool show_new_agent = false;
  std::optional<float> needed_height;  // the lowest point a pop-up needs
};

// The wanted inner height: 30 folded; unfolded the sections and rows (156
// while the setup help shows, whatever the rows), never below a pop-up's need.
[[nodiscard]] float panel_height(const PanelSections& sections, std::span<const CardRow> rows);

// The window's size and position memory.
struct WindowFit {
  ImVec2 window_size{0, 0};             // the inner size last sent; (0, 0) forces a resize
  std::optional<ImVec2> saved_position; // the outer position when it last grew from folded
};

// Fits the window to (680, wanted height): the commands to send, in order,
// and the memory updated. `outer` is the window's outer position now, when
// known.
[[nodiscard]] std::vector<WindowCommand> fit_window(WindowFit& fit, float wanted_height,
                                                    const std::optional<ImVec2>& outer);

// The zoom keys of one frame, with the command modifier held.
struct ZoomKeys {
  bool plus = false;   // Plus or Equals
  bool minus = false;
  bool zero = false;   // Num0: back to 1.0, wins over the others
};
inline constexpr float kZoomStep = 0.125f;
// The new zoom when the keys change the stored one by more than 0.01.
[[nodiscard]] std::optional<float> zoom_after_keys(float zoom, ZoomKeys keys);

}  // namespace trovik
