/*
 * Runs the borderless extra windows, each an SDL window with its own ImGui context over the shared
 * atlas and GL context. Each frame, begin_frame clears per-frame state, route gives SDL events to
 * the owning window, show opens or updates a window and runs its body into draw data,
 * close_unshown destroys the windows not shown, and draw paints the rest. Every switch of the
 * current ImGui context is undone before returning.
 */
#include "src/gui/extra_windows.h"

#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <utility>

#include "src/gui/frame_setup.h"

namespace trovik {

// Holds the state of one window; events, close_requested, shown and draw_data last a single frame.
struct ExtraWindows::Native {
  std::string id;
  SDL_Window* window = nullptr;
  ImGuiContext* context = nullptr;
  PointerState pointer;
  std::vector<GuiEvent> events;  // this frame's
  bool close_requested = false;
  bool shown = false;              // described in this frame
  bool visible = false;
  int x = 0, y = 0, w = 0, h = 0;  // last geometry sent, pixels
  ImDrawData* draw_data = nullptr;

  // The backend is shut down inside the window's own context before that context is destroyed.
  ~Native() {
    if (context != nullptr) {
      ImGuiContext* previous = ImGui::GetCurrentContext();
      ImGui::SetCurrentContext(context);
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext(context);
      // If the dying context was current, nothing is left current, so no dangling pointer remains.
      ImGui::SetCurrentContext(previous == context ? nullptr : previous);
    }
    if (window != nullptr) SDL_DestroyWindow(window);
  }
};

ExtraWindows::ExtraWindows(SDL_GLContext gl, ImGuiContext* main, ImFontAtlas* atlas)
    : gl_(gl), main_(main), atlas_(atlas) {}

ExtraWindows::~ExtraWindows() = default;

ExtraWindows::Native* ExtraWindows::find(const std::string& id) const {
  for (const auto& w : windows_)
    if (w->id == id) return w.get();
  return nullptr;
}

// Matches by SDL window id, the number carried in SDL events.
ExtraWindows::Native* ExtraWindows::find(Uint32 native_id) const {
  for (const auto& w : windows_)
    if (SDL_GetWindowID(w->window) == native_id) return w.get();
  return nullptr;
}

bool ExtraWindows::route(const SDL_Event& event, float zoom) {
  Native* w = find(event_window_id(event));
  // Events for other windows return false, leaving them to the caller.
  if (w == nullptr) return false;
  // A close only sets a flag for the body; the window stays open as long as the body keeps showing
  // it.
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) w->close_requested = true;
  w->pointer.on_event(event);
  if (auto translated = translate_event(event, zoom)) w->events.push_back(std::move(*translated));
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(w->context);
  // ImGui sees the event in this window's context; the caller's context is restored after.
  feed_imgui(event);
  ImGui::SetCurrentContext(previous);
  return true;
}

void ExtraWindows::begin_frame() {
  for (const auto& w : windows_) {
    w->events.clear();
    w->close_requested = false;
    // Clearing shown means close_unshown drops any window whose show is not called again this
    // frame.
    w->shown = false;
    w->draw_data = nullptr;
  }
}

std::expected<std::unique_ptr<ExtraWindows::Native>, std::string> ExtraWindows::open(
    const ExtraWindow& description, float zoom) {
  // Windows start hidden; show makes them visible when the description asks.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR |
                 SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  if (description.kind == ExtraWindowKind::popup_menu) flags |= SDL_WINDOW_POPUP_MENU;
  auto w = std::make_unique<Native>();
  w->id = description.id;
  w->x = to_pixels(description.position.x, zoom);
  w->y = to_pixels(description.position.y, zoom);
  // The size is clamped to at least one pixel so that a zero size never reaches SDL.
  w->w = std::max(1, to_pixels(description.size.x, zoom));
  w->h = std::max(1, to_pixels(description.size.y, zoom));
  w->window = SDL_CreateWindow(description.id.c_str(), w->x, w->y, w->w, w->h, flags);
  if (w->window == nullptr) return std::unexpected("window " + description.id + ": " + SDL_GetError());
  ImGuiContext* previous = ImGui::GetCurrentContext();
  // The context uses the shared atlas, so its glyph texture is the main one.
  w->context = ImGui::CreateContext(atlas_);
  ImGui::SetCurrentContext(w->context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The main window owns the pointer's shape.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  // Drawn by the main context's renderer, so it may use what that one can.
  io.BackendRendererName = "trovik_shared_opengl3";
  ImGui_ImplSDL2_InitForOpenGL(w->window, gl_);
  ImGui::SetCurrentContext(main_);
  // Only the vertex-offset capability is copied from the main context, which lets this context
  // emit large meshes the shared renderer can draw.
  const ImGuiBackendFlags renderer_flags = ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset;
  ImGui::SetCurrentContext(w->context);
  ImGui::GetIO().BackendFlags |= renderer_flags;
  ImGui::SetCurrentContext(previous);
  return w;
}

std::expected<void, std::string> ExtraWindows::show(const ExtraWindow& description, float zoom,
                                                    const WindowBody& body) {
  Native* w = find(description.id);
  if (w == nullptr) {
    auto opened = open(description, zoom);
    // On failure nothing is added to windows_.
    if (!opened) return std::unexpected(opened.error());
    w = opened->get();
    windows_.push_back(std::move(*opened));
  }
  w->shown = true;

  const int x = to_pixels(description.position.x, zoom);
  const int y = to_pixels(description.position.y, zoom);
  const int width = std::max(1, to_pixels(description.size.x, zoom));
  const int height = std::max(1, to_pixels(description.size.y, zoom));
  // SDL is called only for real changes of position or size.
  if (x != w->x || y != w->y) SDL_SetWindowPosition(w->window, x, y);
  if (width != w->w || height != w->h) SDL_SetWindowSize(w->window, width, height);
  w->x = x;
  w->y = y;
  w->w = width;
  w->h = height;
  // Show, raise and focus happen only on a hidden-to-visible change, so take_focus has no effect
  // on a window that is already visible.
  if (description.visible && !w->visible) {
    SDL_ShowWindow(w->window);
    if (description.take_focus) {
      SDL_RaiseWindow(w->window);
      SDL_SetWindowInputFocus(w->window);
    }
  } else if (!description.visible && w->visible) {
    SDL_HideWindow(w->window);
  }
  w->visible = description.visible;

  // One look for every window: the main context's style, copied in.
  const ImGuiStyle style = ImGui::GetStyle();
  // The style was copied while the main context was current, since GetStyle reads whichever
  // context is current.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(w->context);
  ImGui::GetStyle() = style;
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  w->pointer.apply(io, zoom, ImVec2(static_cast<float>(width), static_cast<float>(height)));
  apply_zoom(io, zoom);
  ImGui::NewFrame();

  // frame.events refers to this window's events, which are valid only during body.
  const WindowFrame frame{.events = w->events,
                          .focused = SDL_GetKeyboardFocus() == w->window,
                          .close_requested = w->close_requested,
                          .native_id = SDL_GetWindowID(w->window),
                          .size = io.DisplaySize};
  begin_root_window();
  body(frame);
  end_root_window();
  ImGui::Render();
  // The draw data belongs to w->context and stays valid until its next frame; draw uses it.
  w->draw_data = ImGui::GetDrawData();
  ImGui::SetCurrentContext(previous);
  return {};
}

void ExtraWindows::close_unshown() {
  // Destroying a Native shuts down its context and its SDL window.
  std::erase_if(windows_, [](const std::unique_ptr<Native>& w) { return !w->shown; });
}

void ExtraWindows::draw(SDL_Window* main_window) {
  bool drew = false;
  for (const auto& w : windows_) {
    // Hidden windows and windows without this frame's draw data are skipped.
    if (!w->shown || !w->visible || w->draw_data == nullptr) continue;
    SDL_GL_MakeCurrent(w->window, gl_);
    draw_frame(w->window, w->draw_data);
    SDL_GL_SwapWindow(w->window);
    drew = true;
  }
  // The main window is made current again only if another one was.
  if (drew) SDL_GL_MakeCurrent(main_window, gl_);
}

}  // namespace trovik
