// The frame loop, in the shape of Dear ImGui's SDL2 + OpenGL 3 example: poll
// events, new frame, the application's logic and drawing, render, swap. Two
// differences: the loop sleeps until something asks for a frame (vsync does
// not pace it everywhere, and an idle bar should cost nothing), and input is
// routed to the window it belongs to, since menus are windows of their own.

#include "src/gui/shell.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include "src/gui/frame_setup.h"
#include "src/gui/shell_impl.h"

namespace trovik {

namespace {

// A screenshot waits at most this many frames for the window to take the
// size last asked for (a window manager may refuse it).
constexpr int kMaxShotWaits = 60;
// Input never drives more frames than this a second; the application's own
// repaint requests set the pace otherwise.
constexpr double kMinFrameInterval = 1.0 / 120;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

namespace detail {

void Shell::run(GuiApp& app) {
  if (fonts_stale()) rebuild_fonts();
  // UI time counts from the first frame: making the window, the application
  // and the fonts takes seconds on a slow machine, and a step timed from the
  // start (the screenshot's settling time) must see that long of live frames.
  gui_->start_ = std::chrono::steady_clock::now();
  while (running_) {
    wait_for_frame();
    if (running_) frame(app);
  }
}

void Shell::wait_for_frame() {
  SDL_Event event;
  while (running_) {
    // SDL's queue is emptied before every frame, however busy the loop is;
    // the frames then take the input in batches (input_queue.h).
    while (running_ && SDL_PollEvent(&event) != 0) handle(event);
    if (!running_) return;
    // Input held back for the next frame gets it at once.
    if (!queued_.empty()) return;
    const double wanted = input_ ? -kInfinity : gui_->repaint_at_;
    const double due = std::max(wanted, last_frame_ + kMinFrameInterval);
    const double left = due - gui_->clock();
    if (left <= 0) return;
    const int timeout = std::isinf(left) ? -1 : static_cast<int>(std::min(std::ceil(left * 1000), 1e9));
    if (SDL_WaitEventTimeout(&event, timeout) != 0) handle(event);
  }
}

void Shell::handle(const SDL_Event& event) {
  input_ = true;
  if (event.type == wake_->event_type()) {
    wake_->taken();
    return;
  }
  settle_ = true;
  switch (event.type) {
    case SDL_QUIT: running_ = false; return;
    case SDL_DROPFILE:
      if (event.drop.file != nullptr) incoming_.push_back(DroppedFile{event.drop.file});
      [[fallthrough]];
    case SDL_DROPTEXT: SDL_free(event.drop.file); return;
    default: break;
  }
  const Uint32 id = event_window_id(event);
  const bool main = id == 0 || id == SDL_GetWindowID(window_);
  if (main && event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
    running_ = false;
    return;
  }
  // Exposed, shown, resized, restored: the window's pixels may be gone.
  if (main && event.type == SDL_WINDOWEVENT) drawn_.forget();
  // One queue for every window: a click on the bar waits for the keys typed
  // into a menu before it.
  queued_.push(event);
}

// The frame's share of the queued input, to the pointer and key state, the
// application's events and ImGui alike, so that all of them see one moment;
// the menus' share to their windows.
void Shell::take_input() {
  const Uint32 main_id = SDL_GetWindowID(window_);
  for (const SDL_Event& event : queued_.take_batch()) {
    if (const Uint32 id = event_window_id(event); id != 0 && id != main_id) {
      extras_->route(event, gui_->zoom_);
      continue;
    }
    pointer_.on_event(event);
    keys_.on_event(event);
    if (auto translated = translate_event(event, gui_->zoom_)) gui_->events_.push_back(std::move(*translated));
    feed_imgui(event);
  }
}

void Shell::frame(GuiApp& app) {
  const double now = gui_->clock();
  last_frame_ = now;
  input_ = false;
  const bool settle = std::exchange(settle_, false);
  gui_->now_ = now;
  gui_->repaint_at_ = kInfinity;
  follow_drag();
  extras_->begin_frame();

  SDL_GL_MakeCurrent(window_, gl_);
  ImGui::SetCurrentContext(imgui_);
  gui_->events_ = std::exchange(incoming_, {});
  take_input();
  if (shot_) gui_->events_.push_back(Screenshot{*std::exchange(shot_, std::nullopt)});
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  // The first frame shows the window at the size it was made with.
  const bool first = frame_width_ < 0;
  steady_ = !std::exchange(resized_, false) && (first || (w == frame_width_ && h == frame_height_));
  frame_width_ = w;
  frame_height_ = h;
  if (!steady_) drawn_.forget();
  pointer_.apply(io, gui_->zoom_, ImVec2(static_cast<float>(w), static_cast<float>(h)));
  apply_zoom(io, gui_->zoom_);
  ImGui::NewFrame();

  run_app_frame(app, *gui_);

  extras_->close_unshown();
  draw_main();
  extras_->draw(window_);

  for (const WindowCommand& command : std::exchange(gui_->commands_, {})) carry_out(command);
  if (fonts_stale()) rebuild_fonts();
  // ImGui settles hover and release states one frame after the input.
  if (settle) gui_->repaint_at_ = std::min(gui_->repaint_at_, now);
}

void Shell::draw_main() {
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0) return;
  ImDrawData* draw_data = ImGui::GetDrawData();
  // A frame that draws what the window already shows is neither painted nor
  // presented; a screenshot reads the frame it paints, so it always paints.
  if (drawn_.repeats(*draw_data, frame_clear_colour()) && !gui_->screenshot_) return;
  draw_frame(window_, draw_data);
  if (gui_->screenshot_) {
    if (ready_for_screenshot()) {
      take_screenshot();
    } else {
      ++shot_waits_;
      gui_->request_repaint();
    }
  }
  SDL_GL_SwapWindow(window_);
  drawn_.remember();
}

// The frame just drawn shows the window as it stays: no resize since the frame
// before, the same size as that frame, and no resize of this frame's waits to
// be carried out.
bool Shell::ready_for_screenshot() const {
  if (shot_waits_ >= kMaxShotWaits) return true;
  const bool resize_queued = std::ranges::any_of(gui_->commands_, [](const WindowCommand& command) {
    return std::holds_alternative<SetInnerSize>(command) || std::holds_alternative<SetMinInnerSize>(command) ||
           std::holds_alternative<SetMaxInnerSize>(command);
  });
  return steady_ && !resize_queued;
}

}  // namespace detail

std::expected<void, std::string> run_gui(std::string_view app_name, const WindowDescription& window,
                                         const AppCreator& make_app) {
  detail::Shell shell;
  if (auto opened = shell.open(app_name, window); !opened) return std::unexpected(opened.error());
  std::unique_ptr<GuiApp> app = make_app ? make_app(shell.gui()) : nullptr;
  if (!app) return std::unexpected(std::string("the application object could not be made"));
  shell.run(*app);
  // The application's textures and windows go while the GL context is alive.
  app.reset();
  return {};
}

}  // namespace trovik
