#include "src/shade/ui/new_agent.h"

#include <imgui_internal.h>

#include <algorithm>
#include <limits>

#include "core/base/text.h"
#include "src/shade/ui/bar_layout.h"
#include "src/shade/ui/hover_text.h"
#include "src/shade/ui/paint.h"
#include "src/shade/ui/paint_text.h"
#include "src/shade/ui/text_field.h"

namespace trovik {

namespace {

constexpr float kListHeight = 180;
constexpr float kListReach = 190;  // from the picker's top to the list's bottom, with its frame
constexpr float kListTextSize = 10.5f;
constexpr float kListPadding = 4;  // left and right of the rows
constexpr float kListEdge = 4;     // between the list and the window's sides

// The drop-down's button, drawn as the toolkit draws a combo's: the preview
// on a frame and an arrow at the right. A press opens the popup "list".
void drop_button(const TextInks& inks, const std::string& preview, float width) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID id = window->GetID("button");
  const float arrow = ImGui::GetFrameHeight();
  const ImVec2 at = window->DC.CursorPos;
  const ImRect bb(at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
  ImGui::ItemSize(bb, style.FramePadding.y);
  if (!ImGui::ItemAdd(bb, id)) return;
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  const bool open = ImGui::IsPopupOpen("list");
  if (pressed && !open) ImGui::OpenPopup("list");
  ImDrawList& painter = *window->DrawList;
  const float value_x2 = std::max(bb.Min.x, bb.Max.x - arrow);
  painter.AddRectFilled(bb.Min, ImVec2(value_x2, bb.Max.y),
                        ImGui::GetColorU32(hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg), style.FrameRounding,
                        ImDrawFlags_RoundCornersLeft);
  painter.AddRectFilled(ImVec2(value_x2, bb.Min.y), bb.Max,
                        ImGui::GetColorU32(open || hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button),
                        style.FrameRounding, ImDrawFlags_RoundCornersRight);
  if (value_x2 + arrow - style.FramePadding.x <= bb.Max.x) {
    ImGui::RenderArrow(&painter, ImVec2(value_x2 + style.FramePadding.y, bb.Min.y + style.FramePadding.y),
                       im_colour((open || hovered ? inks.edge : inks.btn).fg), ImGuiDir_Down, 1.0f);
  }
  ImGui::RenderFrameBorder(bb.Min, bb.Max, style.FrameRounding);
  // The preview lies on the frame's fill, a well's.
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(inks.well.fg)));
  ImGui::RenderTextClipped(ImVec2(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y),
                           ImVec2(value_x2, bb.Max.y), preview.c_str(), nullptr, nullptr, ImVec2(0, 0));
  ImGui::PopStyleColor();
}

// One selectable row per entry, the current one selected; a click on another
// sets it. A row too long for the list is cut at its start, so that its end
// (a folder's own name) shows, and shows whole on hover. A row's text is
// written after the row is known to be hovered or held, in its ink on the
// fill that shows: the chosen or held row's, the hovered row's, or the list's
// own.
void pick_list(const GuiContext& gui, const TextInks& inks, std::span<const std::string> entries,
               std::string& current, std::string_view empty_label) {
  if (entries.empty()) {
    ImGui::TextUnformatted(empty_label.data(), empty_label.data() + empty_label.size());
    return;
  }
  const float room = ImGui::GetContentRegionAvail().x;
  for (const std::string& entry : entries) {
    const bool selected = entry == current;
    const std::string shown = fit_text(gui, kListTextSize, entry, room, CutAt::start);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(entry.c_str());
    const bool clicked =
        ImGui::Selectable("##row", selected, ImGuiSelectableFlags_SpanAvailWidth, ImGui::CalcTextSize(shown.c_str()));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const Inks& on = hovered ? (ImGui::IsItemActive() ? inks.sel : inks.edge) : selected ? inks.sel : inks.btn;
    ImGui::GetWindowDrawList()->AddText(at, im_colour(on.fg), shown.c_str());
    if (hovered && shown != entry) hover_text(entry);
    if (clicked && !selected) current = entry;
  }
}

// The list's left edge and width: wide enough for its widest row when the
// window allows, never narrower than its button, and inside the window.
struct ListPlace {
  float x = 0, width = 0;
};

ListPlace list_place(float button_x, float button_width, float rows_width, float window_x0, float window_x1) {
  const float room = std::max(1.0f, window_x1 - window_x0 - 2 * kListEdge);
  const float width = std::min(std::max(rows_width, button_width), room);
  const float x = std::max(window_x0 + kListEdge, std::min(button_x, window_x1 - kListEdge - width));
  return {x, width};
}

// A drop-down at its place, its list right below its button. The toolkit's
// own combo moves its list over the button while the window is too short for
// it, and the window is short until it has grown for the list; so the list is
// placed here, and raises the window's needed height to its bottom while it
// is open.
void pick_popup(NewAgentForm& f, const char* id, const std::string& preview, ImVec2 at, float width,
                std::span<const std::string> entries, std::string& current, std::string_view empty_label) {
  ImGui::SetCursorScreenPos(at);
  ImGui::PushID(id);
  ImGui::PushFont(f.gui.font(FontFamily::monospace, kListTextSize));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, std::max(0.0f, (20 - ImGui::GetFontSize()) / 2)));
  drop_button(f.inks, preview, width);
  float widest = entries.empty() ? text_width(f.gui, kListTextSize, empty_label) : 0;
  for (const std::string& entry : entries) widest = std::max(widest, text_width(f.gui, kListTextSize, entry));
  float rows_width = widest + 2 * kListPadding;
  const float rows_height = static_cast<float>(entries.size()) * ImGui::GetTextLineHeightWithSpacing();
  if (rows_height + 2 * ImGui::GetStyle().WindowPadding.y > kListHeight) rows_width += ImGui::GetStyle().ScrollbarSize;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ListPlace place = list_place(at.x, width, rows_width, viewport->Pos.x, viewport->Pos.x + viewport->Size.x);
  ImGui::SetNextWindowPos(ImVec2(place.x, ImGui::GetItemRectMax().y));
  ImGui::SetNextWindowSizeConstraints(ImVec2(place.width, 0), ImVec2(place.width, kListHeight));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kListPadding, ImGui::GetStyle().WindowPadding.y));
  const bool open = ImGui::BeginPopup("list", ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize |
                                                  ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
  ImGui::PopStyleVar(2);
  if (open) {
    pick_list(f.gui, f.inks, entries, current, empty_label);
    const float viewport_top = viewport->Pos.y;
    const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y - viewport_top;
    ImGui::EndPopup();
    const float reach = at.y - viewport_top + kListReach;
    f.needed_height = std::max({f.needed_height.value_or(0.0f), reach, bottom});
  }
  ImGui::PopFont();
  ImGui::PopID();
}

}  // namespace

void settle_kind(NewAgentTexts& texts, std::span<const std::string> kinds) {
  if (!kinds.empty() && std::ranges::find(kinds, texts.kind) == kinds.end()) texts.kind = kinds.front();
}

void draw_new_agent_form(NewAgentForm& f) {
  const Palette& p = f.palette;
  const TextInks& inks = f.inks;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float x0 = min.x, x1 = min.x + width, y0 = min.y, y1 = min.y + 60;
  painter.AddRectFilled(min, ImVec2(x1, y1), im_colour(p.panel));
  painter.AddRectFilled(ImVec2(x0, y1 - 1), ImVec2(x0 + width, y1), im_colour(p.bg));
  paint_text(painter, f.gui, 9, ImVec2(x0 + 10, y0 + 14), Anchor::left, inks.panel.lcd, "NEW");

  settle_kind(f.texts, f.kinds);
  ImGui::PushID("new_agent");
  pick_popup(f, "##kind", f.texts.kind, ImVec2(x0 + 40, y0 + 4), 104, f.kinds, f.texts.kind, kNoKinds);
  const FieldResponse folder = well_text_field(f.gui, p, inks, Rect{{x0 + 158, y0 + 4}, {x1 - 90, y0 + 24}}, 10.5f,
                                              "##folder", "folder: /path/to/project or ~/project", f.texts.folder);
  pick_popup(f, "##known", "KNOWN", ImVec2(x1 - 84, y0 + 4), 70, f.folders, f.texts.folder, kNoFolders);

  const FieldResponse prompt = well_text_field(f.gui, p, inks, Rect{{x0 + 40, y0 + 32}, {x1 - 140, y0 + 52}}, 10.5f,
                                              "##prompt", "\u203a first prompt (optional)", f.texts.prompt);
  const bool enter = left_by_enter(f.gui, prompt) || left_by_enter(f.gui, folder);
  const bool ready = !trim(f.texts.folder).empty();
  ImGui::SetCursorScreenPos(ImVec2(x1 - 134, y0 + 32));
  const bool start = bevel_button(f.gui, p, inks, "START", 60, Latched::no, ready ? Enabled::yes : Enabled::no).clicked;
  ImGui::SetCursorScreenPos(ImVec2(x1 - 68, y0 + 32));
  f.cancel = bevel_button(f.gui, p, inks, "CANCEL", 60, Latched::no, Enabled::yes).clicked;
  ImGui::PopID();
  if ((enter || start) && ready) f.actions.push_back({UiAction::Kind::start, "", ""});
  ImGui::SetCursorScreenPos(ImVec2(x0, y1));
}

}  // namespace trovik
