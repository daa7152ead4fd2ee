#include "src/shade/ui/hover_text.h"

#include <algorithm>

#include "src/shade/ui/paint_text.h"

namespace trovik {

namespace {

constexpr float kEdge = 4;  // between the text and the window's edges; the toolkit keeps 3 clear
constexpr float kGap = 2;   // between the text and its item
// Less padding than the toolkit's windows: in a short menu window a text of
// four lines still fits above or below its row.
const ImVec2 kPadding(6, 4);

}  // namespace

HoverPlace hover_text_place(const Rect& item, const Rect& window, ImVec2 size, HoverRoom room) {
  const float left = window.min.x + kEdge;
  const float right = window.max.x - kEdge - size.x;
  const float top = window.min.y + kEdge;
  const float bottom = window.max.y - kEdge - size.y;
  const float x = std::max(left, std::min(item.min.x, right));
  const float below = item.max.y + kGap;
  const float above = item.min.y - kGap - size.y;
  if (below <= bottom || room == HoverRoom::grows) {
    if (below > bottom && above >= top) return {{x, above}, false};
    return {{x, below}, true};
  }
  if (above >= top) return {{x, above}, false};
  // Room on neither side: the side with more of it, inside the window.
  const bool more_below = window.max.y - item.max.y >= item.min.y - window.min.y;
  return {{x, std::max(top, std::min(more_below ? below : above, bottom))}, more_below};
}

std::optional<float> hover_text(std::string_view text, HoverRoom room) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const Rect window{viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y)};
  const Rect item{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  const float wrap = std::max(1.0f, viewport->Size.x - 2 * kEdge - 2 * kPadding.x);
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const ImVec2 text_size = ImGui::CalcTextSize(begin, end, false, wrap);
  const ImVec2 size(text_size.x + 2 * kPadding.x, text_size.y + 2 * kPadding.y);
  const HoverPlace place = hover_text_place(item, window, size, room);
  ImGui::SetNextWindowPos(place.pos);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, kPadding);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(begin, end);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
  if (!place.below) return std::nullopt;
  return place.pos.y + size.y + kEdge;
}

Rect paint_cut_text(ImDrawList& painter, const GuiContext& gui, float size, ImVec2 at, Rgba colour,
                    std::string_view text, float width, float band_top, float band_height) {
  const std::string shown = fit_text(gui, size, text, width);
  const Rect taken = paint_text(painter, gui, size, at, Anchor::left, colour, shown);
  if (shown != text) {
    ImGui::SetCursorScreenPos(ImVec2(taken.min.x, band_top));
    ImGui::Dummy(ImVec2(std::max(taken.max.x - taken.min.x, 1.0f), band_height));
    if (ImGui::IsItemHovered()) hover_text(text);
  }
  return taken;
}

}  // namespace trovik
