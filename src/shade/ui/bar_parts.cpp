/*
 * Input pieces shared by both looks of the bar. allocate_bar lays an invisible button over the
 * whole strip and reports hover and hold. bar_input turns that into window moves through
 * drag_step, and reads the frame's raw pointer events for double clicks (fold) and secondary
 * clicks (menu). led_area and bar_button_area add smaller invisible buttons, which must come after
 * allocate_bar so they sit over it.
 */
#include "src/shade/ui/bar_parts.h"

#include <fmt/format.h>

#include <cstdio>

#include <imgui_internal.h>

#include "core/herd/texts.h"
#include "src/platform/env.h"
#include "src/shade/ui/bar_drag.h"
#include "src/shade/ui/paint.h"

namespace trovik {

namespace {

// Formats an optional point for the TROVIK_DEBUG trace, e.g. Some([12.0 4.5]) or None.
std::string debug_point(const std::optional<ImVec2>& p) {
  return p ? fmt::format("Some([{:.1f} {:.1f}])", p->x, p->y) : "None";
}

// The toolkit marks an unknown pointer position as invalid. Such points become empty rather than
// huge coordinates.
std::optional<ImVec2> known(ImVec2 p) {
  if (!ImGui::IsMousePosValid(&p)) return std::nullopt;
  return p;
}

enum class Clicks : bool { any, double_click };

// A release of the button on the bar among the frame's pointer events: any,
// or the second of a double click (a third click is no second double click).
// The events, not the toolkit's click, decide: the toolkit may see a quick
// click's release a frame after the event.
const PointerEvent* release_on_bar(const GuiContext& gui, const Rect& bar, PointerButton button, Clicks clicks) {
  for (const GuiEvent& event : gui.events()) {
    const auto* pointer = std::get_if<PointerEvent>(&event);
    // Only releases of the wanted button count; presses are skipped.
    if (!pointer || pointer->button != button || pointer->pressed) continue;
    if (clicks == Clicks::double_click && pointer->clicks != 2) continue;
    const ImVec2 p = pointer->pos;
    // The test is half-open: a release on the bar's right or bottom edge line counts as outside.
    if (p.x >= bar.min.x && p.x < bar.max.x && p.y >= bar.min.y && p.y < bar.max.y) return pointer;
  }
  return nullptr;
}

}  // namespace

BarResponse allocate_bar(ImVec2 min, ImVec2 max) {
  ImGui::SetCursorScreenPos(min);
  BarResponse r;
  r.rect = {min, max};
  (void)ImGui::InvisibleButton("##bar", ImVec2(max.x - min.x, max.y - min.y),
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  // The bar button takes both left and right presses. Hover is still reported while another item
  // is active.
  r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  // Held counts only the primary button, so a right press on the bar never begins a move.
  r.held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  // Lets the buttons and lights drawn later over the strip take their own hover and clicks.
  ImGui::SetItemAllowOverlap();
  return r;
}

void bar_input(BarState& state, GuiContext& gui, const BarResponse& bar, BarClicks& clicks) {
  const ImGuiIO& io = ImGui::GetIO();
  BarPointer pointer;
  pointer.pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  pointer.down = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  pointer.down_on = bar.held;
  pointer.focused = gui.viewport().focused;
  pointer.pos = known(io.MousePos);
  // This is the left button's last press point. drag_step measures from it rather than from the
  // current position, so motion already made in the press frame counts toward the 3 points.
  pointer.press_origin = known(io.MouseClickedPos[ImGuiMouseButton_Left]);

  // The trace is printed only while a move is pending or on a press frame, and only when
  // TROVIK_DEBUG is set.
  if ((state.drag || pointer.pressed) && platform::process_env("TROVIK_DEBUG")) {
    std::fprintf(stderr, "move: pressed=%s down_on=%s down=%s focused=%s grab=%s pos=%s\n",
                 pointer.pressed ? "true" : "false", pointer.down_on ? "true" : "false",
                 pointer.down ? "true" : "false", pointer.focused ? "true" : "false",
                 debug_point(state.drag).c_str(), debug_point(pointer.pos).c_str());
  }
  switch (drag_step(state.drag, pointer)) {
    case DragCommand::start_move:
      gui.send(StartWindowDrag{});
      ImGui::ClearActiveID();  // the system moves the window now, not the GUI
      break;
    case DragCommand::focus:
      gui.send(FocusWindow{});
      // Repainting at once lets the next frame, now focused, start the move while the button is
      // still held.
      gui.request_repaint();
      break;
    case DragCommand::none: break;
  }

  // Folding and the menu need the pointer on the bar itself, not on a button or light over it.
  if (!bar.hovered) return;
  if (release_on_bar(gui, bar.rect, PointerButton::primary, Clicks::double_click)) clicks.fold = true;
  if (const PointerEvent* release = release_on_bar(gui, bar.rect, PointerButton::secondary, Clicks::any)) {
    // The release position plus the viewport's inner origin gives the menu's screen point. Without
    // a known origin, no menu is asked for.
    const std::optional<ImVec2> origin = gui.viewport().inner_origin;
    if (origin) clicks.menu_at = ImVec2(release->pos.x + origin->x, release->pos.y + origin->y);
  }
}

void led_area(const Agent& agent, std::size_t index, const Rect& area, double now, std::vector<UiAction>& actions,
              BarClicks& clicks) {
  ImGui::SetCursorScreenPos(area.min);
  // Two ID levels keep each light's button distinct from the other lights and from the window
  // buttons.
  ImGui::PushID("led");
  ImGui::PushID(static_cast<int>(index));
  const bool clicked = ImGui::InvisibleButton("##led", ImVec2(area.max.x - area.min.x, area.max.y - area.min.y));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImGui::PopID();
  if (hovered) {
    const std::string folder = agent_folder(agent);
    // The tooltip shows the agent's description, then its folder ("-" when empty), its status word
    // and its age since agent.since.
    ImGui::SetTooltip("%s", fmt::format("{}\n{} \u00b7 {} {}", describe_agent(agent), folder.empty() ? "-" : folder,
                                        status_word(agent.status), age_text(now - agent.since))
                                .c_str());
  }
  if (clicked) {
    actions.push_back({UiAction::Kind::front, agent.pane_id, ""});
    clicks.expand = true;
  }
}

ButtonState bar_button_area(std::string_view salt, int index, const Rect& area) {
  ImGui::SetCursorScreenPos(area.min);
  // The salt keeps the two looks' window buttons under different IDs.
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  ImGui::PushID(index);
  ButtonState s;
  s.clicked = ImGui::InvisibleButton("##button", ImVec2(area.max.x - area.min.x, area.max.y - area.min.y));
  s.held = ImGui::IsItemActive();
  s.hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  ImGui::PopID();
  return s;
}

bool hovering(const Rect& area, const Rect& bar) {
  // The area is first cut to the bar, and an empty overlap never counts as hovered. The window
  // check stops a window on top from triggering it.
  const ImVec2 min(std::max(area.min.x, bar.min.x), std::max(area.min.y, bar.min.y));
  const ImVec2 max(std::min(area.max.x, bar.max.x), std::min(area.max.y, bar.max.y));
  return min.x < max.x && min.y < max.y && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
         ImGui::IsMouseHoveringRect(min, max, false);
}

}  // namespace trovik
