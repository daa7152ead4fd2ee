#pragma once
// Inside the shell: the small steps that the main window and the extra windows
// share: routing by window id, turning SDL events into the shell's events,
// zoom, the root window that fills a window, and drawing one window.

#include <SDL.h>
#include <imgui.h>

#include <optional>

#include "src/gui/events.h"
#include "src/gui/shell.h"

namespace trovik {

// The window an event belongs to; 0 for events of no window.
[[nodiscard]] Uint32 event_window_id(const SDL_Event& event);
// Key presses and pointer buttons as the application sees them.
[[nodiscard]] std::optional<GuiEvent> translate_event(const SDL_Event& event, float zoom);

[[nodiscard]] int to_pixels(float points, float zoom);
// After the SDL backend's NewFrame: ImGui works in points, the framebuffer
// in pixels.
void apply_zoom(ImGuiIO& io, float zoom);

// A borderless, unpadded window that fills the display: the drawing area the
// application's drawing gets.
void begin_root_window();
void end_root_window();

// A fresh ImGui context on the shared atlas, made current: no ini or log
// files, no user font scaling, the dark style.
[[nodiscard]] ImGuiContext* create_imgui_context(ImFontAtlas* atlas);

// The application's two calls of a frame inside the root window, then Render.
void run_app_frame(GuiApp& app, GuiContext& gui);

// The colour a frame is cleared to: the style's window background, opaque.
[[nodiscard]] ImVec4 frame_clear_colour();

// Clears to frame_clear_colour() and renders the draw data with the
// current (main) context's renderer; the window's GL surface must be current.
void draw_frame(SDL_Window* window, ImDrawData* draw_data);

}  // namespace trovik
