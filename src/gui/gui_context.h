#pragma once
// The handle the application gets from the window shell: the frame's time and
// input, window commands, repaint requests (also from other threads, through
// `wake_ui`), zoom, style and fonts, textures and extra windows.
//
// Everything but `wake_ui` is for the main thread, during a frame or while the
// application object is made.

#include <imgui.h>

#include <chrono>
#include <expected>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/wake.h"
#include "src/gui/events.h"
#include "src/image/encode.h"
#include "src/gui/texture.h"
#include "src/gui/window.h"

struct SDL_Window;

namespace trovik {

class ExtraWindows;
class FontSet;
class KeyState;
class WakeSignal;
class HeadlessGui;
namespace detail {
class Shell;
}

class GuiContext {
 public:
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;
  ~GuiContext();

  // Input time of the frame: seconds since the first frame began (0 while
  // the application object is made).
  [[nodiscard]] double now() const { return now_; }

  // The main window's input of this frame, in arrival order, and the
  // screenshot that answers last frame's TakeScreenshot.
  [[nodiscard]] std::span<const GuiEvent> events() const { return events_; }
  [[nodiscard]] bool key_pressed(Key key) const;
  // Takes the first press of the key with these modifiers out of the events.
  // Alt, Ctrl and the logo key must be held exactly as asked; Shift only
  // counts when asked for (Ctrl + "+" is Ctrl + Shift + "=" on many layouts).
  bool consume_key(Key key, Mods mods);
  // Held now in the main window (cleared when it loses focus).
  [[nodiscard]] bool key_down(Key key) const;
  [[nodiscard]] Mods modifiers() const;
  // A text field had keyboard focus in the last frame drawn.
  [[nodiscard]] bool widget_has_keyboard_focus() const;
  [[nodiscard]] ViewportInfo viewport() const;

  // Carried out after the frame is drawn. TakeScreenshot captures this frame,
  // or a later one once the window has the size last asked for.
  void send(WindowCommand command);

  // Ask for another frame, now or after a while; the earliest request wins.
  // Without a request or an event the loop sleeps.
  void request_repaint();
  void request_repaint_after(double seconds);
  // A callback that wakes the loop for a frame at once; copy it to any thread.
  // It stays safe to call after the shell has ended (it then does nothing).
  [[nodiscard]] WakeUi wake_ui() const;

  // The style of every window of the shell; set the palette here.
  [[nodiscard]] ImGuiStyle& style();
  // Points to pixels. ImGui's own font scaling (Ctrl + wheel) stays off and
  // no key changes it: zoom changes only through this.
  [[nodiscard]] float zoom() const { return zoom_; }
  void set_zoom(float zoom);
  // The loaded font of the family nearest to the size (in points). Fonts are
  // rebuilt when the zoom changes: look them up each frame, never keep them.
  [[nodiscard]] ImFont* font(FontFamily family, float size) const;

  void copy_text(const std::string& text);

  [[nodiscard]] std::expected<Texture, std::string> load_texture(std::string_view name, const RgbaImage& image);

  // Shows an extra window in this frame and runs its body right away, in the
  // window's own ImGui context (with the shared style and fonts). Call it once
  // a frame per window for as long as the window should stay open; not from
  // inside another window's body. An error when the window cannot be made
  // (its body has not run).
  [[nodiscard]] std::expected<void, std::string> show_window(const ExtraWindow& window, const WindowBody& body);

 private:
  friend class detail::Shell;
  friend class HeadlessGui;
  GuiContext() = default;
  [[nodiscard]] double clock() const;

  double now_ = 0;
  std::vector<GuiEvent> events_;
  std::vector<WindowCommand> commands_;
  double repaint_at_ = std::numeric_limits<double>::infinity();  // on the clock of `now`
  bool screenshot_ = false;
  float zoom_ = 1;
  bool in_window_body_ = false;

  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  SDL_Window* window_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  FontSet* fonts_ = nullptr;
  ExtraWindows* extras_ = nullptr;
  const KeyState* keys_ = nullptr;
  std::shared_ptr<WakeSignal> wake_;
  std::weak_ptr<const void> gl_alive_;
};

}  // namespace trovik
