/*
 * Turns plain values into the menu's window names, widths, placements and timing decisions, with
 * no drawing of its own. Callers keep a MenuState between frames. choose_section moves the open or
 * hovered section. menu_fate records focus and decides closing, and menu_wake_after reports when
 * those two timers next need a frame. The position helpers clamp both windows against the monitor
 * size when it is known, and return the unclamped spot when it is not.
 */
#include "src/shade/ui/menu_state.h"

#include <algorithm>
#include <variant>

namespace trovik {

std::string_view section_name(MenuSection section) {
  switch (section) {
    case MenuSection::skin: return "skin";
    case MenuSection::size: return "size";
    case MenuSection::phone: return "phone";
    case MenuSection::agents: return "agents";
    case MenuSection::voice: return "voice";
  }
  // Reached only for a value outside the enum; it falls back to the skin section's name.
  return "skin";
}

float section_width(MenuSection section) {
  switch (section) {
    case MenuSection::skin: return 210;
    case MenuSection::size: return 110;
    case MenuSection::phone: return 220;
    case MenuSection::agents: return 210;
    case MenuSection::voice: return 310;
  }
  return 210;
}

std::string section_title(MenuSection section) {
  std::string title(kMenuTitle);
  title += ' ';
  title += section_name(section);
  return title;
}

void open_menu(std::optional<MenuState>& menu, ImVec2 anchor) { menu = MenuState{.anchor = anchor}; }

FieldEdit close_menu_on_bar_press(std::optional<MenuState>& menu, std::span<const GuiEvent> bar_events) {
  if (!menu) return FieldEdit::none;
  const bool pressed = std::ranges::any_of(bar_events, [](const GuiEvent& event) {
    const auto* pointer = std::get_if<PointerEvent>(&event);
    return pointer != nullptr && pointer->pressed;
  });
  if (!pressed) return FieldEdit::none;
  // The flag is read before the reset below, which destroys the state that holds it.
  const FieldEdit left = menu->model_edited ? FieldEdit::pending : FieldEdit::none;
  menu.reset();
  return left;
}

ImVec2 main_window_position(ImVec2 anchor, std::optional<ImVec2> measured, std::optional<ImVec2> monitor) {
  ImVec2 position = anchor;
  if (!monitor) return position;
  // Before the first measurement the window is still invisible: nothing to flip.
  const ImVec2 size = measured.value_or(ImVec2(0, 0));
  // Example: anchor.x 1800, width 170 and monitor width 1920 give 1970 > 1920, so x becomes 1630;
  // the clamp keeps x at 0 when the window is wider than the anchor's offset.
  if (anchor.x + size.x > monitor->x) position.x = std::max(anchor.x - size.x, 0.0f);
  if (anchor.y + size.y > monitor->y) position.y = std::max(monitor->y - size.y, 0.0f);
  return position;
}

ImVec2 section_window_position(ImVec2 main_position, float main_width, float row_y, ImVec2 size,
                               std::optional<ImVec2> monitor) {
  // Example: a main window at x 100 and 170 wide puts the section window at x 267, overlapping by
  // 3; row_y 40 under a main y of 200 puts it at y 236.
  ImVec2 position(main_position.x + main_width - kSectionOverlap, main_position.y + row_y - kSectionLift);
  if (!monitor) return position;
  if (position.x + size.x > monitor->x) position.x = std::max(main_position.x - size.x + kSectionOverlap, 0.0f);
  if (position.y + size.y > monitor->y) position.y = std::max(monitor->y - size.y, 0.0f);
  return position;
}

namespace {

bool is_open(const MenuState& state, MenuSection section) {
  return state.section && state.section->section == section;
}

void open_section(MenuState& state, SectionRow row) {
  state.section = OpenSection{.section = row.section, .row_y = row.y, .size = std::nullopt};
  state.hover_section.reset();
}

}  // namespace

void choose_section(MenuState& state, std::optional<SectionRow> clicked, std::optional<SectionRow> hovered,
                    double now) {
  // Clicking the section that is already open does nothing here and falls through to the hover
  // rules, which clear any pending hover while that row is hovered.
  if (clicked && !is_open(state, clicked->section)) {
    open_section(state, *clicked);
    return;
  }
  if (!hovered || is_open(state, hovered->section)) {
    state.hover_section.reset();
    return;
  }
  // The timer starts only when the hovered row changes, so staying on one row lets it run out.
  if (state.hover_section != hovered->section) {
    state.hover_section = hovered->section;
    state.hover_since = now;
  }
  if (now - state.hover_since >= kHoverDelay) open_section(state, *hovered);
}

MenuFate menu_fate(MenuState& state, bool close_requested, bool focused, double now) {
  if (focused) {
    state.last_focus = now;
    state.had_focus = true;
  }
  if (close_requested) return MenuFate::closes;
  if (state.had_focus && now - state.last_focus > kFocusGrace) return MenuFate::closes;
  return MenuFate::stays;
}

std::optional<double> menu_wake_after(const MenuState& state, bool focused, double now) {
  std::optional<double> wake;
  const auto earliest = [&](double seconds) {
    // An overdue timer gives 0, which asks for a frame at once rather than a negative wait.
    seconds = std::max(seconds, 0.0);
    wake = wake ? std::min(*wake, seconds) : seconds;
  };
  if (state.hover_section) earliest(state.hover_since + kHoverDelay - now);
  // Just past the grace time, so that the frame that wakes sees it passed.
  if (state.had_focus && !focused) earliest(state.last_focus + kFocusGrace - now + 0.01);
  return wake;
}

}  // namespace trovik
