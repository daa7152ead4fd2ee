#pragma once
// A window-less frame for drawing tests: an application whose drawing is a
// lambda, run in the shell's headless frame, with the pointer set before the
// frame the way a platform backend would.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include "core/base/text.h"
#include "src/gui/headless.h"
#include "src/gui/shell.h"
#include "src/image/palette.h"
#include "src/image/text_inks.h"
#include "tests/src/shade_ui/raster.h"

namespace trovik::testing {

// The classic look, and the text inks drawn on it.
inline const Palette kClassic = look_palette("classic");
inline const TextInks kClassicInks = text_inks(kClassic, PaletteSource::look);

class LambdaApp : public GuiApp {
 public:
  std::function<void(GuiContext&)> body;
  void logic(GuiContext&) override {}
  void ui(GuiContext& gui) override {
    if (body) body(gui);
  }
};

class DrawRig {
 public:
  explicit DrawRig(ImVec2 size = {680, 120}) : headless_(size), size_(size) {
    // One empty frame makes the headless context current, so that the
    // pointer can be set in it before the frames that matter.
    app_.body = [this](GuiContext&) { context_ = ImGui::GetCurrentContext(); };
    headless_.frame(app_, now_);
  }

  // One frame with the pointer at `pointer`, the primary button held or not.
  ImDrawData* frame(const std::function<void(GuiContext&)>& body, ImVec2 pointer = {-1000, -1000},
                    bool held = false) {
    now_ += 0.05;
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MousePos = pointer;
    ImGui::GetIO().MouseDown[0] = held;
    app_.body = body;
    return headless_.frame(app_, now_);
  }

  [[nodiscard]] Raster paint(const ImDrawData* data) const {
    Raster raster(static_cast<int>(size_.x), static_cast<int>(size_.y));
    if (data) raster.paint(*data);
    return raster;
  }
  // The window's size from the next frame on.
  void resize(ImVec2 size) {
    size_ = size;
    headless_.resize(size);
  }
  [[nodiscard]] ImVec2 size() const { return size_; }
  [[nodiscard]] GuiContext& gui() { return headless_.gui(); }
  [[nodiscard]] double now() const { return now_; }

 private:
  HeadlessGui headless_;
  ImVec2 size_;
  LambdaApp app_;
  double now_ = 1;
  ImGuiContext* context_ = nullptr;
};

// The hover text the last frame showed (a tooltip window, drawn), if any.
inline std::optional<ImRect> shown_hover_text() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if ((window->Flags & ImGuiWindowFlags_Tooltip) != 0 && window->Active && !window->Hidden)
      return ImRect(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
  }
  return std::nullopt;
}

// The glyphs a one-line text draws: one per character but spaces.
inline std::size_t glyph_count(std::string_view text) {
  return char_count(text) - static_cast<std::size_t>(std::ranges::count(text, ' '));
}

// How many glyphs the hover text the last frame showed draws (0 for none).
inline std::size_t hover_text_glyphs() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if ((window->Flags & ImGuiWindowFlags_Tooltip) == 0 || !window->Active || window->Hidden) continue;
    Raster tip(1, 1);
    tip.paint(*window->DrawList);
    return tip.glyphs().size();
  }
  return 0;
}

}  // namespace trovik::testing
