/*
 * Runs frames with no window: the constructor makes a private atlas and ImGui context, wires the
 * GuiContext to them and to the FontSet, builds the fonts, and restores the context that was
 * current before. Each frame makes its own context current, resets the GuiContext's per-frame
 * state, gives ImGuiIO the size and time step, and runs the application's frame.
 */
#include "src/gui/headless.h"

#include <cmath>
#include <limits>
#include <utility>

#include "src/gui/fonts.h"
#include "src/gui/frame_setup.h"

namespace trovik {

HeadlessGui::HeadlessGui(ImVec2 size, FontSetup fonts) : size_(size) {
  // Saved because create_imgui_context makes the new context current.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  atlas_ = std::make_unique<ImFontAtlas>();
  imgui_ = create_imgui_context(atlas_.get());
  gui_ = std::unique_ptr<GuiContext>(new GuiContext());
  gui_->imgui_ = imgui_;
  fonts_ = std::make_unique<FontSet>(std::move(fonts));
  gui_->fonts_ = fonts_.get();
  build_fonts();
  ImGui::SetCurrentContext(previous);
}

HeadlessGui::~HeadlessGui() { ImGui::DestroyContext(imgui_); }

void HeadlessGui::build_fonts() {
  fonts_scale_ = gui_->zoom_;
  fonts_->build(*atlas_, fonts_scale_);
  // ImGui wants the pixels made before a frame; a renderer would upload them.
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas_->GetTexDataAsRGBA32(&pixels, &width, &height);
}

ImDrawData* HeadlessGui::frame(GuiApp& app, double now, std::vector<GuiEvent> events) {
  ImGui::SetCurrentContext(imgui_);
  // A rebuild happens only when the zoom moved more than 1e-3 since the last build, e.g. from 1.0
  // to 1.25.
  if (std::abs(gui_->zoom_ - fonts_scale_) > 1e-3F) build_fonts();
  gui_->now_ = now;
  gui_->events_ = std::move(events);
  gui_->commands_.clear();
  gui_->screenshot_ = false;
  gui_->repaint_at_ = std::numeric_limits<double>::infinity();

  ImGuiIO& io = ImGui::GetIO();
  // ImGui refuses a zero time step.
  io.DeltaTime = now > last_ ? static_cast<float>(now - last_) : 1.0F / 60;
  last_ = now;
  io.DisplaySize = size_;
  // Reset each frame because apply_zoom multiplies the scale; without it the zoom would compound
  // from frame to frame.
  io.DisplayFramebufferScale = ImVec2(1, 1);
  apply_zoom(io, gui_->zoom_);
  ImGui::NewFrame();

  run_app_frame(app, *gui_);
  return ImGui::GetDrawData();
}

std::span<const WindowCommand> HeadlessGui::commands() const { return gui_->commands_; }

}  // namespace trovik
