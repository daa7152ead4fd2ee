#pragma once
// Inside the shell: the extra borderless windows (menus). Each is an SDL window
// with its own ImGui context; all share the one GL context, the one font atlas
// and the main context's renderer, and are drawn in the same frame as the
// main window.

#include <SDL.h>
#include <imgui.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "src/gui/sdl_input.h"
#include "src/gui/window.h"

namespace trovik {

class ExtraWindows {
 public:
  ExtraWindows(SDL_GLContext gl, ImGuiContext* main, ImFontAtlas* atlas);
  ExtraWindows(const ExtraWindows&) = delete;
  ExtraWindows& operator=(const ExtraWindows&) = delete;
  ~ExtraWindows();

  // Starts a frame: no window has input yet.
  void begin_frame();
  // Hands one of this frame's events to the window it is meant for; false
  // when no window has that id (a window closed while its events waited).
  bool route(const SDL_Event& event, float zoom);
  // Creates or updates the window and runs its body in its own context.
  [[nodiscard]] std::expected<void, std::string> show(const ExtraWindow& description, float zoom,
                                                      const WindowBody& body);
  // Closes the windows not shown in this frame.
  void close_unshown();
  // Draws the windows shown in this frame; leaves the main window current.
  void draw(SDL_Window* main_window);

  [[nodiscard]] std::size_t count() const { return windows_.size(); }

 private:
  struct Native;
  Native* find(const std::string& id) const;
  Native* find(Uint32 native_id) const;
  [[nodiscard]] std::expected<std::unique_ptr<Native>, std::string> open(const ExtraWindow& description,
                                                                         float zoom);

  SDL_GLContext gl_;
  ImGuiContext* main_;
  ImFontAtlas* atlas_;
  std::vector<std::unique_ptr<Native>> windows_;
};

}  // namespace trovik
