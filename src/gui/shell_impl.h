#pragma once
// Inside the shell: the state of one run of the window shell. Its frame loop
// is in shell.cpp, making and ending the window in shell_setup.cpp, and the
// window commands in window_commands.cpp.

#include <SDL.h>
#include <imgui.h>

#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/gui/drawn_frame.h"
#include "src/gui/extra_windows.h"
#include "src/gui/font_texture.h"
#include "src/gui/fonts.h"
#include "src/gui/gui_context.h"
#include "src/gui/input_queue.h"
#include "src/gui/sdl_input.h"
#include "src/gui/shell.h"
#include "src/gui/wake_signal.h"

namespace trovik::detail {

class Shell {
 public:
  Shell() = default;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell() { close(); }

  std::expected<void, std::string> open(std::string_view app_name, const WindowDescription& description);
  void run(GuiApp& app);
  GuiContext& gui() { return *gui_; }

 private:
  void close();
  void wait_for_frame();
  void handle(const SDL_Event& event);
  void take_input();
  void frame(GuiApp& app);
  void draw_main();
  void take_screenshot();
  [[nodiscard]] bool ready_for_screenshot() const;
  void carry_out(const WindowCommand& command);
  void follow_drag();
  void build_fonts();
  void rebuild_fonts();
  [[nodiscard]] bool fonts_stale() const;
  [[nodiscard]] float raster_scale() const;

  bool sdl_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  bool backends_ = false;
  std::unique_ptr<ImFontAtlas> atlas_;
  std::unique_ptr<FontSet> fonts_;
  FontTexture font_texture_;  // the atlas on the GPU once our fonts are built
  std::unique_ptr<ExtraWindows> extras_;
  std::shared_ptr<const int> gl_alive_;
  std::shared_ptr<WakeSignal> wake_;
  std::unique_ptr<GuiContext> gui_;
  PointerState pointer_;
  KeyState keys_;
  InputQueue queued_;               // every window's input, taken a batch a frame
  std::vector<GuiEvent> incoming_;  // dropped files
  std::optional<RgbaImage> shot_;
  DrawnFrame drawn_;  // what the window shows, so that a frame drawing the same is not painted again
  float fonts_scale_ = 0;
  bool running_ = true;
  bool input_ = true;    // something arrived since the last frame (the first frame runs at once)
  bool settle_ = false;  // user input arrived: one more frame follows
  // A screenshot shows the window at the size last asked for: it waits for a
  // frame drawn at an unchanged size with no resize queued behind it.
  int frame_width_ = -1;  // the window's size in the last frame (none before the first)
  int frame_height_ = -1;
  bool resized_ = false;  // a size command was carried out after the last frame
  bool steady_ = false;    // the last frame was drawn at the size of the one before
  int shot_waits_ = 0;     // frames a pending screenshot has waited
  double last_frame_ = -std::numeric_limits<double>::infinity();
  struct Drag {
    int mouse_x, mouse_y, window_x, window_y;
  };
  std::optional<Drag> drag_;
};

}  // namespace trovik::detail
