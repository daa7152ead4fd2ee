/*
 * Wraps the toolkit's single-line input so that Esc leaves the field and keeps what was typed, and
 * reports the field's focus changes as a FieldResponse. well_text_field sets a font, colours and
 * padding for a field laid over a well, calls text_field, and undoes each push afterwards.
 * left_by_enter reads such a response together with the frame's events.
 */
#include "src/shade/ui/text_field.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <variant>

#include "src/shade/ui/paint.h"

namespace trovik {

FieldResponse text_field(const char* id, const char* hint, std::string& text, TakeFocus focus) {
  // Leaving the field before the toolkit sees the Esc keeps the text: the
  // toolkit only puts the old text back while the field is active.
  const ImGuiID item = ImGui::GetID(id);
  // This runs before InputText, so the field is already inactive when the widget handles Esc.
  // Passing repeat as false makes it act once per press.
  if (ImGui::GetActiveID() == item && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    ImGui::ClearActiveID();
  }
  // SetKeyboardFocusHere targets the next item, so it must come directly before the input call.
  if (focus == TakeFocus::yes) ImGui::SetKeyboardFocusHere();
  FieldResponse r;
  r.changed = hint != nullptr ? ImGui::InputTextWithHint(id, hint, &text) : ImGui::InputText(id, &text);
  r.gained = ImGui::IsItemActivated();
  r.lost = ImGui::IsItemDeactivated();
  r.focused = ImGui::IsItemActive();
  return r;
}

FieldResponse well_text_field(const GuiContext& gui, const Palette& palette, const TextInks& inks, const Rect& well,
                              float size, const char* id, const char* hint, std::string& text, TakeFocus focus) {
  draw_well(*ImGui::GetWindowDrawList(), well.min, well.max, palette);
  ImGui::SetCursorScreenPos(ImVec2(well.min.x + 6, well.min.y + 2));
  ImGui::PushFont(gui.font(FontFamily::monospace, size));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(im_colour(inks.well.lcd)));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  // Centres the text in a 16-point line: a 12-point font gets 2 points above and below, and fonts
  // of 16 or more get none.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, std::max(0.0f, (16 - ImGui::GetFontSize()) / 2)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  // The width leaves 6 points on each side, matching the cursor's 6-point left inset.
  ImGui::SetNextItemWidth(well.max.x - well.min.x - 12);
  const FieldResponse r = text_field(id, hint, text, focus);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(2);
  ImGui::PopFont();
  return r;
}

bool left_by_enter(const GuiContext& gui, const FieldResponse& field) {
  // A lost focus alone does not say why it was lost. Any Enter press among the frame's events
  // counts.
  if (!field.lost) return false;
  return std::ranges::any_of(gui.events(), [](const GuiEvent& event) {
    const auto* key = std::get_if<KeyPress>(&event);
    return key != nullptr && key->key == Key::enter;
  });
}

}  // namespace trovik
