/*
 * Implements the per-window steps the shell shares: finding the window an SDL event targets,
 * turning key and button events into GuiEvents in points, converting points to clamped pixels, and
 * scaling ImGuiIO so ImGui lays out in points while the framebuffer stays in pixels. A frame runs
 * through run_app_frame (logic, then drawing inside the full-display root window, then Render) and
 * is then drawn by draw_frame.
 */
#include "src/gui/frame_setup.h"

#include <GL/gl.h>
#include <backends/imgui_impl_opengl3.h>

#include <cmath>

#include "src/gui/sdl_input.h"

namespace trovik {

// Event types not listed here fall to 0, the value for events that belong to no window.
Uint32 event_window_id(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTEDITING: return event.edit.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    default: return 0;
  }
}

// Only key downs and mouse button presses and releases become events; key ups, motion, wheel and
// text input give nothing here. Keys and buttons the SDL mapping does not know are dropped.
// Positions are divided by zoom: at zoom 2 a click at pixel (300, 100) becomes (150, 50) in
// points.
std::optional<GuiEvent> translate_event(const SDL_Event& event, float zoom) {
  if (event.type == SDL_KEYDOWN) {
    const auto key = key_from_sdl(event.key.keysym.sym);
    if (!key) return std::nullopt;
    return KeyPress{.key = *key, .mods = mods_from_sdl(event.key.keysym.mod), .repeat = event.key.repeat != 0};
  }
  if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
    const auto button = button_from_sdl(event.button.button);
    if (!button) return std::nullopt;
    return PointerEvent{.button = *button,
                        .pressed = event.type == SDL_MOUSEBUTTONDOWN,
                        .clicks = event.button.clicks,
                        .pos = ImVec2(static_cast<float>(event.button.x) / zoom,
                                      static_cast<float>(event.button.y) / zoom)};
  }
  return std::nullopt;
}

// Rounds to the nearest pixel, maps NaN and infinity to 0, and clamps to ±2^24 so the cast to int
// cannot overflow; 10.3 points at zoom 1.5 is 15.45, which gives 15.
int to_pixels(float points, float zoom) {
  const float pixels = std::round(points * zoom);
  if (!std::isfinite(pixels)) return 0;
  constexpr float kLimit = 1 << 24;  // far beyond any screen, well inside int
  return static_cast<int>(std::fmax(-kLimit, std::fmin(kLimit, pixels)));
}

// Shrinking the display and growing the framebuffer scale by the same factor keeps the pixel
// count: a 1600×900 window at zoom 2 becomes an 800×450-point display with scale 2.
void apply_zoom(ImGuiIO& io, float zoom) {
  io.DisplaySize = ImVec2(io.DisplaySize.x / zoom, io.DisplaySize.y / zoom);
  io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * zoom, io.DisplayFramebufferScale.y * zoom);
}

void begin_root_window() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->Pos);
  ImGui::SetNextWindowSize(viewport->Size);
  // The three style values are read by Begin, so they can be popped right after it and the
  // window's contents keep the normal style.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
  // NoBringToFrontOnFocus keeps it behind other ImGui windows, and NoBackground lets the clear
  // colour show through.
  ImGui::Begin("##root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoNavFocus);
  ImGui::PopStyleVar(3);
}

void end_root_window() { ImGui::End(); }

ImGuiContext* create_imgui_context(ImFontAtlas* atlas) {
  ImGuiContext* context = ImGui::CreateContext(atlas);
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  // Null file names keep ImGui from writing ini or log files.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.FontAllowUserScaling = false;
  ImGui::StyleColorsDark();
  return context;
}

void run_app_frame(GuiApp& app, GuiContext& gui) {
  app.logic(gui);
  begin_root_window();
  app.ui(gui);
  end_root_window();
  ImGui::Render();
}

// Alpha is forced to 1 so the cleared framebuffer is opaque even if the style's background is
// translucent.
ImVec4 frame_clear_colour() {
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  return {bg.x, bg.y, bg.z, 1.0F};
}

void draw_frame(SDL_Window* window, ImDrawData* draw_data) {
  int width = 0;
  int height = 0;
  // The viewport uses the drawable size in pixels, which can differ from the window size on
  // high-DPI displays.
  SDL_GL_GetDrawableSize(window, &width, &height);
  glViewport(0, 0, width, height);
  const ImVec4 bg = frame_clear_colour();
  glClearColor(bg.x, bg.y, bg.z, bg.w);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(draw_data);
}

}  // namespace trovik
