#pragma once
// The window shell's entry. `run_gui` makes the main window and its OpenGL
// context, asks `make_app` for the application object, and then runs the
// frame loop on the calling thread until the window closes: each frame it
// calls the object's `logic` and then its `ui`, draws, and sleeps until an
// event, a wake or the earliest repaint request.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "src/gui/gui_context.h"
#include "src/gui/window.h"

namespace trovik {

class GuiApp {
 public:
  virtual ~GuiApp() = default;
  // First in every frame: state upkeep; draws nothing.
  virtual void logic(GuiContext& gui) = 0;
  // Second: draws into the main window's root area (ImGui calls).
  virtual void ui(GuiContext& gui) = 0;
};

// Called once, when the window and its GL context exist (the context's `now`
// is 0). A null result stops the shell with an error.
using AppCreator = std::function<std::unique_ptr<GuiApp>(GuiContext& gui)>;

// Returns when the window has closed, or with an error when the shell cannot
// start (no display, no usable OpenGL).
[[nodiscard]] std::expected<void, std::string> run_gui(std::string_view app_name, const WindowDescription& window,
                                                       const AppCreator& make_app);

}  // namespace trovik
