/*
 * Draws the rows of one menu window, collects what they asked for, then paints the window's frame
 * behind them. draw_rows walks the row list and hands each kind to its painter. It folds clicks,
 * hovers and the model field's edits into one RowsOutcome, and puts the rows between the skins
 * markers into a scrolling child region. menu_window_viewport places a caller's body inside the
 * margins and measures it. It paints the fill and outline on a draw channel beneath the rows and
 * returns the size the window takes in the next frame.
 */
#include "src/shade/ui/menu_body.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "src/shade/ui/hover_text.h"
#include "src/shade/ui/menu_entry.h"
#include "src/shade/ui/text_field.h"

namespace trovik {

namespace {

// The window frame: a 1-point outline, 1 point of margin at the sides and 4
// above and below the rows.
constexpr float kSideMargin = 1;
constexpr float kTopMargin = 4;
constexpr float kSkinsMaxHeight = 240;
constexpr float kModelFieldWidth = 220;

// True when any of this frame's events is an Escape key press; other keys and event kinds are
// ignored.
bool escape_pressed(const WindowFrame& frame) {
  return std::ranges::any_of(frame.events, [](const GuiEvent& event) {
    const auto* key = std::get_if<KeyPress>(&event);
    return key != nullptr && key->key == Key::escape;
  });
}

// Only a text placed under its row returns a reach, and the largest reach of the frame is kept;
// e.g. reaches 310 then 280 leave 310.
void row_hover_text(const MenuRow& row, bool hovered, RowsOutcome& out) {
  if (!hovered || row.hover.empty()) return;
  if (const std::optional<float> reach = hover_text(row.hover, HoverRoom::grows))
    out.hover_reach = std::max(out.hover_reach.value_or(*reach), *reach);
}

// A clicked row's menu action merges with earlier ones, a voice operation replaces any earlier one
// together with its model number, and once a row closes the menu the close flag stays set.
void take_click(const MenuRow& row, RowsOutcome& out) {
  merge_action(out.action, row.effect.action);
  if (row.effect.voice != VoiceOp::none) {
    out.voice = row.effect.voice;
    out.model = row.effect.model;
  }
  out.close = out.close || row.effect.closes;
}

// Notes count at their one-line height and every other kind at the row height; e.g. two notes and
// three choices give 2 × 16 + 3 × kMenuRowHeight.
float rows_height(std::span<const MenuRow> rows) {
  float height = 0;
  for (const MenuRow& row : rows) height += row.kind == RowKind::note ? kNoteHeight : kMenuRowHeight;
  return height;
}

// A 20-point indent lines the bar up with row labels; the bar is 28 points narrower than the row
// (at least 1), leaving the rows' 8-point end margin on the right.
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
  ImGui::PushStyleColor(ImGuiCol_Text, im_colour(look.field_text));
  // The field edits the caller's string in place; a change anywhere in the frame is kept with OR,
  // and when focus leaves the field its current text is copied out for the caller.
  const FieldResponse field = text_field("##model", nullptr, model_text);
  ImGui::PopStyleColor();
  out.model_field_changed = out.model_field_changed || field.changed;
  if (field.lost) out.model_field_left = model_text;
}

// Rows are drawn in order; the skins block calls this function again with only the rows inside its
// markers.
void draw_row_list(const MenuLook& look, float width, std::span<const MenuRow> rows, std::string* model_text,
               RowsOutcome& out) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MenuRow& row = rows[i];
    // The row's index joins the ID stack, so rows with identical invisible buttons stay distinct.
    ImGui::PushID(static_cast<int>(i));
    switch (row.kind) {
      case RowKind::section: {
        const RowResponse r = menu_entry(look, width, Check::none, row.label, row.value, row.arrow, row.selected);
        if (r.clicked) {
          // A click takes precedence over a hover; both carry the row's top inside the window.
          out.clicked = SectionRow{*row.section, r.top};
        } else if (r.hovered) {
          out.hovered = SectionRow{*row.section, r.top};
        }
        break;
      }
      case RowKind::choice: {
        const RowResponse r = menu_entry(look, width, row.check, row.label, {}, false, false);
        row_hover_text(row, r.hovered, out);
        if (r.clicked) take_click(row, out);
        break;
      }
      case RowKind::action: {
        const RowResponse r = scoped_ui(look, width, row.enabled ? Enabled::yes : Enabled::no, row.label);
        row_hover_text(row, r.hovered, out);
        if (r.clicked) take_click(row, out);
        break;
      }
      case RowKind::note:
        settings_note(look, width, row.label);
        // A note's last item is its Dummy, so the item hover query tests the note's area.
        row_hover_text(row, ImGui::IsItemHovered(), out);
        break;
      case RowKind::separator: menu_separator(look, width); break;
      case RowKind::skins_begin: {
        // The skin files scroll past 240 points and shrink to fewer.
        const auto end = std::find_if(rows.begin() + static_cast<std::ptrdiff_t>(i), rows.end(),
                                      [](const MenuRow& r) { return r.kind == RowKind::skins_end; });
        // The inner rows are those strictly between this marker and the first end marker after it;
        // e.g. begin at 4 and end at 9 give rows 5 to 8.
        const std::span<const MenuRow> inside(rows.begin() + static_cast<std::ptrdiff_t>(i) + 1, end);
        // The region is as tall as its rows up to 240 points, so a short list takes less room and
        // a long one scrolls.
        const float height = std::min(rows_height(inside), kSkinsMaxHeight);
        // The ID pushed for this marker is popped here, because continue skips the pop at the
        // loop's end.
        ImGui::PopID();
        // With no skins the region is left out, since an ImGui child of zero height would take the
        // remaining space instead.
        if (height > 0) {
          // The list's region has a fill of its own, panel.
          MenuLook list_look = look;
          list_look.text = look.list_text;
          ImGui::BeginChild("skins", ImVec2(width, height), false);
          // The inner rows get the child's own available width, which is narrower when its
          // scrollbar shows.
          draw_row_list(list_look, ImGui::GetContentRegionAvail().x, inside, model_text, out);
          ImGui::EndChild();
        }
        i += inside.size();  // next: the end marker
        continue;
      }
      case RowKind::skins_end: break;
      case RowKind::progress: progress_row(look, width, row); break;
      case RowKind::model_field:
        // With a null string the field row draws nothing.
        if (model_text != nullptr) model_field_row(look, row, *model_text, out);
        break;
    }
    ImGui::PopID();
  }
}

}  // namespace

void draw_rows(const MenuLook& look, float width, std::span<const MenuRow> rows, std::string* model_text,
               RowsOutcome& out) {
  draw_row_list(look, width, rows, model_text, out);
  // Room under the rows for a hover text that fits nowhere else: the window,
  // measured with it, grows in the next frame.
  if (!out.hover_reach) return;
  // The spacer reaches from the cursor after the last row to the hover text's reach, less the
  // bottom margin the frame adds; e.g. reach 400, cursor 380 and margin 4 give 16 points.
  const float room = *out.hover_reach - kTopMargin - ImGui::GetCursorScreenPos().y;
  if (room > 0) ImGui::Dummy(ImVec2(0, room));
}

WindowReport menu_window_viewport(const WindowFrame& frame, float width, const MenuLook& look,
                                  const std::function<void(float row_width)>& body) {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetWindowPos();
  // Two draw channels let the frame be painted after the rows are measured yet appear beneath
  // them: rows go to channel 1, the fill and outline to channel 0.
  painter.ChannelsSplit(2);
  painter.ChannelsSetCurrent(1);
  // Zero item spacing stacks rows edge to edge, so their heights add up as rows_height counts
  // them.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  if (look.font != nullptr) ImGui::PushFont(look.font);
  ImGui::SetCursorPos(ImVec2(kSideMargin, kTopMargin));
  ImGui::BeginGroup();
  // The body gets the width inside the side margins, e.g. 200 gives 198.
  body(width - 2 * kSideMargin);
  ImGui::EndGroup();
  const ImVec2 content = ImGui::GetItemRectSize();
  if (look.font != nullptr) ImGui::PopFont();
  ImGui::PopStyleVar();

  // The window is at least the asked width, wider when the content is, rounded up to whole points;
  // e.g. content 197.3 by 100.2 in width 200 gives 200 by 109.
  const ImVec2 size(std::ceil(std::max(width, content.x + 2 * kSideMargin)),
                    std::ceil(content.y + 2 * kTopMargin));
  painter.ChannelsSetCurrent(0);
  const ImVec2 end(origin.x + size.x, origin.y + size.y);
  painter.AddRectFilled(origin, end, im_colour(look.face));
  const ImU32 outline = im_colour(look.outline);
  // The outline is four 1-point strips along the inside edges of the filled rectangle.
  painter.AddRectFilled(origin, ImVec2(end.x, origin.y + 1), outline);
  painter.AddRectFilled(ImVec2(origin.x, end.y - 1), end, outline);
  painter.AddRectFilled(origin, ImVec2(origin.x + 1, end.y), outline);
  painter.AddRectFilled(ImVec2(end.x - 1, origin.y), end, outline);
  painter.ChannelsMerge();
  return WindowReport{.size = size,
                      .close = escape_pressed(frame) || frame.close_requested,
                      .focused = frame.focused};
}

}  // namespace trovik
