// The menu's two windows in one frame: the main window with the section rows
// and quit, the section window beside it, each measured while drawn so that
// the next frame sizes and places it; then the hover delay and the close
// rules.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/base/dev_log.h"
#include "src/shade/ui/menu.h"
#include "src/shade/ui/menu_app.h"
#include "src/shade/ui/menu_entry.h"
#include "src/shade/ui/menu_rows.h"
#include "src/shade/ui/text_field.h"

namespace trovik {

namespace {

// The window frame: a 1-point outline, 1 point of margin at the sides and 4
// above and below the rows.
constexpr float kSideMargin = 1;
constexpr float kTopMargin = 4;
constexpr float kSkinsMaxHeight = 240;
constexpr float kModelFieldWidth = 220;

// What a window's report says to the frame.
struct WindowReport {
  ImVec2 size;  // the content with its frame, rounded up
  bool close = false;
  bool focused = false;
};

// What the rows of one window asked for in this frame.
struct RowsOutcome {
  std::optional<SectionRow> clicked;
  std::optional<SectionRow> hovered;
  MenuAction action;
  VoiceOp voice = VoiceOp::none;
  std::size_t model = 0;
  std::optional<std::string> model_field_left;  // the field's text when it lost focus
  bool model_field_changed = false;
  bool close = false;
};

bool escape_pressed(const WindowFrame& frame) {
  return std::ranges::any_of(frame.events, [](const GuiEvent& event) {
    const auto* key = std::get_if<KeyPress>(&event);
    return key != nullptr && key->key == Key::escape;
  });
}

void hover_text(const MenuRow& row, bool hovered) {
  if (hovered && !row.hover.empty()) ImGui::SetTooltip("%s", row.hover.c_str());
}

void take_click(const MenuRow& row, RowsOutcome& out) {
  merge_action(out.action, row.effect.action);
  if (row.effect.voice != VoiceOp::none) {
    out.voice = row.effect.voice;
    out.model = row.effect.model;
  }
  out.close = out.close || row.effect.closes;
}

float rows_height(std::span<const MenuRow> rows) {
  float height = 0;
  for (const MenuRow& row : rows) height += row.kind == RowKind::note ? kNoteHeight : kMenuRowHeight;
  return height;
}

void progress_row(const MenuLook& look, float width, const MenuRow& row) {
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, im_colour(look.fill));
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(look.text));
  ImGui::Dummy(ImVec2(20, kMenuRowHeight));
  ImGui::SameLine(0, 0);
  ImGui::ProgressBar(row.progress, ImVec2(std::max(width - 28, 1.0f), kMenuRowHeight), row.label.c_str());
  ImGui::PopStyleColor(2);
}

// The label, then the path field; leaving the field hands its text over.
void model_field_row(const MenuLook& look, const MenuRow& row, std::string& model_text, RowsOutcome& out) {
  ImGui::Dummy(ImVec2(20, kMenuRowHeight));
  ImGui::SameLine(0, 0);
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(look.text));
  ImGui::TextUnformatted(row.label.c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine(0, 6);
  ImGui::SetNextItemWidth(kModelFieldWidth);
  const FieldResponse field = text_field("##model", nullptr, model_text);
  out.model_field_changed = out.model_field_changed || field.changed;
  if (field.lost) out.model_field_left = model_text;
}

void draw_rows(const MenuLook& look, float width, std::span<const MenuRow> rows, std::string* model_text,
               RowsOutcome& out) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MenuRow& row = rows[i];
    ImGui::PushID(static_cast<int>(i));
    switch (row.kind) {
      case RowKind::section: {
        const RowResponse r = menu_entry(look, width, Check::none, row.label, row.value, row.arrow, row.selected);
        if (r.clicked) {
          out.clicked = SectionRow{*row.section, r.top};
        } else if (r.hovered) {
          out.hovered = SectionRow{*row.section, r.top};
        }
        break;
      }
      case RowKind::choice: {
        const RowResponse r = menu_entry(look, width, row.check, row.label, {}, false, false);
        hover_text(row, r.hovered);
        if (r.clicked) take_click(row, out);
        break;
      }
      case RowKind::action: {
        const RowResponse r = scoped_ui(look, width, row.enabled ? Enabled::yes : Enabled::no, row.label);
        hover_text(row, r.hovered);
        if (r.clicked) take_click(row, out);
        break;
      }
      case RowKind::note:
        settings_note(look, row.label);
        hover_text(row, ImGui::IsItemHovered());
        break;
      case RowKind::separator: menu_separator(look, width); break;
      case RowKind::skins_begin: {
        // The skin files scroll past 240 points and shrink to fewer.
        const auto end = std::find_if(rows.begin() + static_cast<std::ptrdiff_t>(i), rows.end(),
                                      [](const MenuRow& r) { return r.kind == RowKind::skins_end; });
        const std::span<const MenuRow> inside(rows.begin() + static_cast<std::ptrdiff_t>(i) + 1, end);
        const float height = std::min(rows_height(inside), kSkinsMaxHeight);
        ImGui::PopID();
        if (height > 0) {
          ImGui::BeginChild("skins", ImVec2(width, height), false);
          draw_rows(look, ImGui::GetContentRegionAvail().x, inside, model_text, out);
          ImGui::EndChild();
        }
        i += inside.size();  // next: the end marker
        continue;
      }
      case RowKind::skins_end: break;
      case RowKind::progress: progress_row(look, width, row); break;
      case RowKind::model_field:
        if (model_text != nullptr) model_field_row(look, row, *model_text, out);
        break;
    }
    ImGui::PopID();
  }
}

// Paints the window's frame under its rows and measures both.
WindowReport menu_window_viewport(const WindowFrame& frame, float width, const MenuLook& look,
                                  const std::function<void(float row_width)>& body) {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetWindowPos();
  painter.ChannelsSplit(2);
  painter.ChannelsSetCurrent(1);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  if (look.font != nullptr) ImGui::PushFont(look.font);
  ImGui::SetCursorPos(ImVec2(kSideMargin, kTopMargin));
  ImGui::BeginGroup();
  body(width - 2 * kSideMargin);
  ImGui::EndGroup();
  const ImVec2 content = ImGui::GetItemRectSize();
  if (look.font != nullptr) ImGui::PopFont();
  ImGui::PopStyleVar();

  const ImVec2 size(std::ceil(std::max(width, content.x + 2 * kSideMargin)),
                    std::ceil(content.y + 2 * kTopMargin));
  painter.ChannelsSetCurrent(0);
  const ImVec2 end(origin.x + size.x, origin.y + size.y);
  painter.AddRectFilled(origin, end, im_colour(look.face));
  const ImU32 outline = im_colour(look.outline);
  painter.AddRectFilled(origin, ImVec2(end.x, origin.y + 1), outline);
  painter.AddRectFilled(ImVec2(origin.x, end.y - 1), end, outline);
  painter.AddRectFilled(origin, ImVec2(origin.x + 1, end.y), outline);
  painter.AddRectFilled(ImVec2(end.x - 1, origin.y), end, outline);
  painter.ChannelsMerge();
  return WindowReport{.size = size,
                      .close = escape_pressed(frame) || frame.close_requested,
                      .focused = frame.focused};
}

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
  const MenuLook look = menu_look(app.look.palette, gui);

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
