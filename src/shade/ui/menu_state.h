#pragma once
// The bar's menu windows without the drawing: which sections there are, what
// an open menu remembers between frames, where its two windows go on the
// monitor, when a hovered section row opens its window, and when the menu
// closes. Everything takes `now` and plain values, so it runs without a window.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/gui/events.h"

namespace trovik {

// The rows of the main menu window, in this order.
enum class MenuSection : std::uint8_t { skin, size, phone, agents, voice };
inline constexpr MenuSection kMenuSections[] = {MenuSection::skin, MenuSection::size, MenuSection::phone,
                                                MenuSection::agents, MenuSection::voice};

// The row's label and the last word of its window's title.
[[nodiscard]] std::string_view section_name(MenuSection section);
// The section window's outer width in points.
[[nodiscard]] float section_width(MenuSection section);

inline constexpr std::string_view kMenuTitle = "trovik menu";
// "trovik menu {name}".
[[nodiscard]] std::string section_title(MenuSection section);

inline constexpr float kMenuRowHeight = 20;
inline const ImVec2 kMainFirstSize{170, 20};  // before the first measurement
inline constexpr double kHoverDelay = 0.15;
inline constexpr double kFocusGrace = 0.25;
// The section window overlaps the main window by this much.
inline constexpr float kSectionOverlap = 3;
// ... and sits this much above its row, so that its first row lines up.
inline constexpr float kSectionLift = 4;

// A section row of the main window and its top y inside that window.
struct SectionRow {
  MenuSection section = MenuSection::skin;
  float y = 0;
  friend bool operator==(const SectionRow&, const SectionRow&) = default;
};

struct OpenSection {
  MenuSection section = MenuSection::skin;
  float row_y = 0;
  std::optional<ImVec2> size{};  // measured in the previous frame
};

struct MenuState {
  bool had_focus = false;     // a menu window has had keyboard focus since the menu opened
  double last_focus = 0;      // when a menu window last had it
  std::optional<MenuSection> hover_section{};  // waiting out the hover delay
  double hover_since = 0;
  ImVec2 anchor{};            // screen points, where the menu was opened
  std::optional<ImVec2> main_size{};
  std::optional<OpenSection> section{};
  // The model field's text was edited and not handed over yet: it is, when
  // the field is left in any way, the menu or its section window going too.
  bool model_edited = false;
};

// Whether a menu that ended left an edit of its model field behind.
enum class FieldEdit : std::uint8_t { none, pending };

// A right click on the bar: a new menu at the anchor, replacing an open one.
void open_menu(std::optional<MenuState>& menu, ImVec2 anchor);
// Any pointer press in the bar window closes the menu.
[[nodiscard]] FieldEdit close_menu_on_bar_press(std::optional<MenuState>& menu, std::span<const GuiEvent> bar_events);

// Where the main window goes: at the anchor, flipped to the pointer's left
// past the monitor's right edge, pushed up past its bottom edge.
[[nodiscard]] ImVec2 main_window_position(ImVec2 anchor, std::optional<ImVec2> measured,
                                          std::optional<ImVec2> monitor);
// Where the section window goes: beside the main window at its row, on the
// main window's left past the monitor's right edge, pushed up past its bottom.
[[nodiscard]] ImVec2 section_window_position(ImVec2 main_position, float main_width, float row_y, ImVec2 size,
                                             std::optional<ImVec2> monitor);

// A clicked row that is not open opens at once; a hovered one opens after
// the hover delay, restarted whenever the hovered row changes.
void choose_section(MenuState& state, std::optional<SectionRow> clicked, std::optional<SectionRow> hovered,
                    double now);

enum class MenuFate : std::uint8_t { stays, closes };
// Focus bookkeeping and the close rule: a close request, or focus lost for
// more than the grace time after the menu had it. A menu that never had
// focus stays until a request or a press in the bar.
[[nodiscard]] MenuFate menu_fate(MenuState& state, bool close_requested, bool focused, double now);

// Seconds until the menu's own timers (hover delay, focus grace) need a frame
// again; none while nothing is waiting.
[[nodiscard]] std::optional<double> menu_wake_after(const MenuState& state, bool focused, double now);

}  // namespace trovik
