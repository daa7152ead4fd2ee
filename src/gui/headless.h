#pragma once
// The shell's frame with no window: an ImGui context of its own, the shell's
// fonts and a GuiContext with no window, GL or SDL behind it, so that
// benchmarks and tests can run an application's logic and drawing without a
// display. A frame ends with ImGui's draw data; nothing is rendered. Extra
// windows and textures are refused with an error, the clipboard and the
// keyboard state are empty, and wakes do nothing.

#include <imgui.h>

#include <memory>
#include <span>
#include <vector>

#include "src/gui/events.h"
#include "src/gui/gui_context.h"
#include "src/gui/shell.h"
#include "src/gui/window.h"

namespace trovik {

class HeadlessGui {
 public:
  // `size` is the window's inner size in pixels, as in WindowDescription.
  explicit HeadlessGui(ImVec2 size, FontSetup fonts = {});
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;
  ~HeadlessGui();

  [[nodiscard]] GuiContext& gui() { return *gui_; }
  // The glyph atlas as last built (its pixels kept, as no renderer took them).
  [[nodiscard]] const ImFontAtlas& atlas() const { return *atlas_; }

  // One frame at `now` (seconds, increasing) with these input events: new
  // frame, the application's logic, its drawing in the root window, Render.
  // Fonts are rebuilt first when the zoom changed since they were built.
  ImDrawData* frame(GuiApp& app, double now, std::vector<GuiEvent> events = {});

  // The window's inner size (pixels) from the next frame on, as when the
  // system resizes a window.
  void resize(ImVec2 size) { size_ = size; }

  // The window commands the last frame sent.
  [[nodiscard]] std::span<const WindowCommand> commands() const;

 private:
  void build_fonts();

  ImVec2 size_;
  std::unique_ptr<ImFontAtlas> atlas_;
  ImGuiContext* imgui_ = nullptr;
  std::unique_ptr<FontSet> fonts_;
  std::unique_ptr<GuiContext> gui_;
  float fonts_scale_ = 0;
  double last_ = 0;
};

}  // namespace trovik
