#include "src/shade/ui/new_agent.h"


#include <algorithm>
#include <limits>

#include "core/base/text.h"
#include "src/shade/ui/bar_layout.h"
#include "src/shade/ui/paint.h"
#include "src/shade/ui/paint_text.h"
#include "src/shade/ui/text_field.h"

namespace trovik {

namespace {

constexpr float kListHeight = 180;
constexpr float kListReach = 190;  // from the picker's top to the list's bottom, with its frame

// A drop-down at its place; its rows go through `pick`. Raises the window's
// needed height while its list is open.
template <class Rows>
void pick_popup(NewAgentForm& f, const char* id, const std::string& preview, ImVec2 at, float width, Rows rows) {
  ImGui::SetCursorScreenPos(at);
  ImGui::PushFont(f.gui.font(FontFamily::monospace, 10.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, std::max(0.0f, (20 - ImGui::GetFontSize()) / 2)));
  ImGui::SetNextItemWidth(width);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(std::numeric_limits<float>::max(), kListHeight));
  const bool open = ImGui::BeginCombo(id, preview.c_str());
  ImGui::PopStyleVar();
  if (open) {
    rows();
    ImGui::EndCombo();
    const float top = at.y - ImGui::GetMainViewport()->Pos.y;
    f.needed_height = std::max(f.needed_height.value_or(0.0f), top + kListReach);
  }
  ImGui::PopFont();
}

// One selectable row per entry, the current one selected; a click on another sets it.
void pick_list(std::span<const std::string> entries, std::string& current, std::string_view empty_label) {
  if (entries.empty()) {
    ImGui::TextUnformatted(empty_label.data(), empty_label.data() + empty_label.size());
    return;
  }
  for (const std::string& entry : entries) {
    if (ImGui::Selectable(entry.c_str(), entry == current) && entry != current) current = entry;
  }
}

}  // namespace

void settle_kind(NewAgentTexts& texts, std::span<const std::string> kinds) {
  if (!kinds.empty() && std::ranges::find(kinds, texts.kind) == kinds.end()) texts.kind = kinds.front();
}

void draw_new_agent_form(NewAgentForm& f) {
  const Palette& p = f.palette;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float x0 = min.x, x1 = min.x + width, y0 = min.y, y1 = min.y + 60;
  painter.AddRectFilled(min, ImVec2(x1, y1), im_colour(p.panel));
  painter.AddRectFilled(ImVec2(x0, y1 - 1), ImVec2(x0 + width, y1), im_colour(p.bg));
  paint_text(painter, f.gui, 9, ImVec2(x0 + 10, y0 + 14), Anchor::left, p.lcd, "NEW");

  settle_kind(f.texts, f.kinds);
  ImGui::PushID("new_agent");
  pick_popup(f, "##kind", f.texts.kind, ImVec2(x0 + 40, y0 + 4), 104,
             [&] { pick_list(f.kinds, f.texts.kind, kNoKinds); });
  const FieldResponse folder = well_text_field(f.gui, p, Rect{{x0 + 158, y0 + 4}, {x1 - 90, y0 + 24}}, 10.5f,
                                              "##folder", "folder: /path/to/project or ~/project", f.texts.folder);
  pick_popup(f, "##known", "KNOWN", ImVec2(x1 - 84, y0 + 4), 70,
             [&] { pick_list(f.folders, f.texts.folder, kNoFolders); });

  const FieldResponse prompt = well_text_field(f.gui, p, Rect{{x0 + 40, y0 + 32}, {x1 - 140, y0 + 52}}, 10.5f,
                                              "##prompt", "\u203a first prompt (optional)", f.texts.prompt);
  const bool enter = left_by_enter(f.gui, prompt) || left_by_enter(f.gui, folder);
  const bool ready = !trim(f.texts.folder).empty();
  ImGui::SetCursorScreenPos(ImVec2(x1 - 134, y0 + 32));
  const bool start = bevel_button(f.gui, p, "START", 60, Latched::no, ready ? Enabled::yes : Enabled::no).clicked;
  ImGui::SetCursorScreenPos(ImVec2(x1 - 68, y0 + 32));
  f.cancel = bevel_button(f.gui, p, "CANCEL", 60, Latched::no, Enabled::yes).clicked;
  ImGui::PopID();
  if ((enter || start) && ready) f.actions.push_back({UiAction::Kind::start, "", ""});
  ImGui::SetCursorScreenPos(ImVec2(x0, y1));
}

}  // namespace trovik
