/*
 * Draws the bar as an undecorated, unpadded, borderless window that covers the main viewport's
 * work area each frame. When a skin is worn, the whole area is filled and then handed to
 * draw_skin_strip_bar. Otherwise a face is painted around a sunken well inset 4 points, and the
 * herd's status line is written in that well in the 12-point monospace font. Both style variables
 * are pushed before Begin and popped after End, so they apply to this window alone.
 */
#include "src/shade/ui/status_bar.h"

#include <imgui.h>

#include "core/herd/texts.h"
#include "src/shade/ui/skin_strip.h"
#include "src/shade/ui/visuals.h"

namespace trovik {

void draw_status_bar(const ShadeApp& app, GuiContext& gui) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoBackground;
  // NoBackground leaves all painting to the draw list below. End is called even when Begin returns
  // false, because the toolkit requires the pair.
  if (ImGui::Begin("bar", nullptr, flags)) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p0 = viewport->WorkPos;
    const ImVec2 p1(p0.x + viewport->WorkSize.x, p0.y + viewport->WorkSize.y);
    const Palette& palette = app.look.palette;
    if (app.look.skin) {
      draw->AddRectFilled(p0, p1, to_imu32(palette.bg));
      draw_skin_strip_bar(app, gui, *draw, p0, viewport->WorkSize.x);
    } else {
      // The face only around the well, never under it: a software renderer
      // pays for every pixel painted, and the bar repaints 30 times a second.
      const ImVec2 w0(p0.x + 4, p0.y + 4), w1(p1.x - 4, p1.y - 4);
      // Top strip, bottom strip, then the left and right columns between them. On a 30-high bar
      // the top and bottom strips are 4 points high and the well runs from y 4 to y 26.
      draw->AddRectFilled(p0, ImVec2(p1.x, w0.y), to_imu32(palette.bg));
      draw->AddRectFilled(ImVec2(p0.x, w1.y), p1, to_imu32(palette.bg));
      draw->AddRectFilled(ImVec2(p0.x, w0.y), ImVec2(w0.x, w1.y), to_imu32(palette.bg));
      draw->AddRectFilled(ImVec2(w1.x, w0.y), ImVec2(p1.x, w1.y), to_imu32(palette.bg));
      // Bevel, then the sunken well that holds the line.
      draw->AddRect(p0, p1, to_imu32(palette.btnedge));
      draw->AddRectFilled(w0, w1, to_imu32(palette.well));
      draw->AddRect(w0, w1, to_imu32(palette.well_dark));
      ImFont* font = gui.font(FontFamily::monospace, 12);
      // If the family lookup returns null, AddText falls back to the draw list's current font, so
      // the size falls back to match.
      const float size = font ? font->FontSize : ImGui::GetFontSize();
      const std::string line = status_line(app.herd);
      // The clip stops 2 points inside the well's sides, which cuts a long line off before the
      // border. The text's top is set so it is centred: with the well at y 4 to 26 and size 12, it
      // starts at 9 and ends at 21.
      const ImVec4 clip(w0.x + 2, w0.y, w1.x - 2, w1.y);
      draw->AddText(font, size, ImVec2(w0.x + 6, (w0.y + w1.y - size) * 0.5f), to_imu32(palette.lcd), line.data(),
                    line.data() + line.size(), 0.0f, &clip);
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace trovik
