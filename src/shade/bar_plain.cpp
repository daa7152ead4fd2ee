// The bar in its plain form: the herd's status line in an LCD well, or the
// skin's windowshade strip while a classic skin is worn.

#include <imgui.h>

#include "core/herd/texts.h"
#include "src/gui/gui_context.h"
#include "src/shade/app.h"
#include "src/shade/bar_skin.h"
#include "src/shade/gui_host.h"
#include "src/shade/visuals.h"

namespace trovik {

void ShadeApp::logic(GuiContext& gui) {
  GuiHost host(gui);
  shade_logic(*this, host);
}

void ShadeApp::ui(GuiContext& gui) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoBackground;
  if (ImGui::Begin("bar", nullptr, flags)) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p0 = viewport->WorkPos;
    const ImVec2 p1(p0.x + viewport->WorkSize.x, p0.y + viewport->WorkSize.y);
    if (skin) {
      draw->AddRectFilled(p0, p1, to_imu32(palette.bg));
      draw_skin_bar(*this, gui, *draw, p0, viewport->WorkSize.x);
    } else {
      // The face only around the well, never under it: a software renderer
      // pays for every pixel painted, and the bar repaints 30 times a second.
      const ImVec2 w0(p0.x + 4, p0.y + 4), w1(p1.x - 4, p1.y - 4);
      draw->AddRectFilled(p0, ImVec2(p1.x, w0.y), to_imu32(palette.bg));
      draw->AddRectFilled(ImVec2(p0.x, w1.y), p1, to_imu32(palette.bg));
      draw->AddRectFilled(ImVec2(p0.x, w0.y), ImVec2(w0.x, w1.y), to_imu32(palette.bg));
      draw->AddRectFilled(ImVec2(w1.x, w0.y), ImVec2(p1.x, w1.y), to_imu32(palette.bg));
      // Bevel, then the sunken well that holds the line.
      draw->AddRect(p0, p1, to_imu32(palette.btnedge));
      draw->AddRectFilled(w0, w1, to_imu32(palette.well));
      draw->AddRect(w0, w1, to_imu32(palette.well_dark));
      ImFont* font = gui.font(FontFamily::monospace, 12);
      const float size = font ? font->FontSize : ImGui::GetFontSize();
      const std::string line = status_line(herd);
      const ImVec4 clip(w0.x + 2, w0.y, w1.x - 2, w1.y);
      draw->AddText(font, size, ImVec2(w0.x + 6, (w0.y + w1.y - size) * 0.5f), to_imu32(palette.lcd), line.data(),
                    line.data() + line.size(), 0.0f, &clip);
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace trovik
