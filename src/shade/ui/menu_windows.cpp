// The menu's two windows in one frame: the main window with the section rows
// and quit, the section window beside it, each measured while drawn so that
// the next frame sizes and places it; then the hover delay and the close
// rules.

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "src/base/dev_log.h"
#include "src/shade/ui/menu.h"
#include "src/shade/ui/menu_app.h"
#include "src/shade/ui/menu_body.h"
#include "src/shade/ui/menu_entry.h"
#include "src/shade/ui/menu_rows.h"

namespace trovik {

namespace {

std::optional<MenuSection> open_section(const MenuState& state) {
  if (!state.section) return std::nullopt;
  return state.section->section;
}

void log_window_error(const std::string& error) { dev_log("menu", Json{{"error", error}}); }

// The model field is left with its window: an edit it still holds is handed
// over as leaving it by a click would.
void hand_over_edit(MenuState& state, const std::string& model_text, MenuAction& action) {
  if (!state.model_edited) return;
  if (!action.model_path) action.model_path = model_text;
  state.model_edited = false;
}

}  // namespace

MenuAction draw_menus(std::optional<MenuState>& menu, const ShadeApp& app, std::string& model_text, GuiContext& gui,
                      double now) {
  MenuAction action;
  if (!menu) return action;
  // Written back only if the menu stays open.
  MenuState state = std::move(*menu);
  menu.reset();
  const std::optional<ImVec2> monitor = gui.viewport().monitor_size;
  const MenuLook look = menu_look(app.look.palette, app.look.inks, gui);

  // The main window; invisible in its first frame, which measures it.
  const bool main_measured = state.main_size.has_value();
  const ImVec2 main_size = state.main_size.value_or(kMainFirstSize);
  const ImVec2 main_position = main_window_position(state.anchor, state.main_size, monitor);
  const std::vector<MenuRow> main = main_rows(menu_facts(app, std::nullopt), open_section(state));
  RowsOutcome main_out;
  WindowReport main_report;
  const ExtraWindow main_window{.id = std::string(kMenuTitle),
                                .position = main_position,
                                .size = main_size,
                                .visible = main_measured,
                                .take_focus = true,
                                .kind = ExtraWindowKind::popup_menu};
  const auto main_shown = gui.show_window(main_window, [&](const WindowFrame& frame) {
    main_report = menu_window_viewport(frame, main_size.x, look, [&](float width) {
      draw_rows(look, width, main, nullptr, main_out);
    });
  });
  if (!main_shown) {
    log_window_error(main_shown.error());
    hand_over_edit(state, model_text, action);
    return action;
  }
  state.main_size = main_report.size;
  merge_action(action, main_out.action);
  choose_section(state, main_out.clicked, main_out.hovered, now);
  if (!state.section || state.section->section != MenuSection::voice) hand_over_edit(state, model_text, action);

  // The open section's window beside it.
  WindowReport section_report;
  bool section_measured = true;
  if (state.section) {
    OpenSection& open = *state.section;
    const std::vector<MenuRow> rows = section_rows(menu_facts(app, open.section), open.section);
    const float width = section_width(open.section);
    const float min_width = section_min_width(open.section);
    section_measured = open.size.has_value();
    const ImVec2 size = open.size.value_or(ImVec2(width, kMenuRowHeight));
    RowsOutcome out;
    const ExtraWindow window{
        .id = section_title(open.section),
        .position = section_window_position(main_position, state.main_size->x, open.row_y, size, monitor),
        .size = size,
        .visible = section_measured,
        .take_focus = false,
        .kind = ExtraWindowKind::popup_menu};
    const auto shown = gui.show_window(window, [&](const WindowFrame& frame) {
      section_report = menu_window_viewport(frame, width, look, [&](float row_width) {
        draw_rows(look, std::max(row_width, min_width), rows, &model_text, out);
      });
    });
    if (shown) {
      open.size = section_report.size;
      merge_action(action, out.action);
      if (out.model_field_left) {
        action.model_path = std::move(out.model_field_left);
        state.model_edited = false;
      } else if (out.model_field_changed) {
        state.model_edited = true;
      }
      action.voice = out.voice;
      action.model = out.model;
      main_out.close = main_out.close || out.close;
    } else {
      log_window_error(shown.error());
    }
  }

  const bool close = main_out.close || main_report.close || section_report.close;
  const bool focused = main_report.focused || section_report.focused;
  if (menu_fate(state, close, focused, now) == MenuFate::closes) {
    hand_over_edit(state, model_text, action);
    return action;
  }
  // A window measured invisibly is shown in the very next frame.
  if (!main_measured || !section_measured) gui.request_repaint();
  if (const auto wake = menu_wake_after(state, focused, now)) gui.request_repaint_after(*wake);
  menu = std::move(state);
  return action;
}

}  // namespace trovik
