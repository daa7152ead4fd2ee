/*
 * Implements GuiContext over state the shell or HeadlessGui fills in: the frame's events, pointers
 * to the SDL window, the ImGui context, fonts, key state and extra windows, and the wake signal.
 * Queries that read ImGui run with the main context made current and the previous one restored
 * afterwards, so they also work while an extra window's context is current. Repaint requests only
 * ever lower repaint_at_, and window commands queue in commands_.
 */
#include "src/gui/gui_context.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "src/gui/extra_windows.h"
#include "src/gui/fonts.h"
#include "src/gui/sdl_input.h"
#include "src/gui/wake_signal.h"

namespace trovik {

namespace {

// Runs `f` with the main window's ImGui context current.
template <class F>
decltype(auto) in_context(ImGuiContext* context, F&& f) {
  // The Restore guard resets the previous context in its destructor, so it runs after f's result
  // is produced and also when f throws.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  struct Restore {
    ImGuiContext* previous;
    ~Restore() { ImGui::SetCurrentContext(previous); }
  } restore{previous};
  return std::forward<F>(f)();
}

}  // namespace

GuiContext::~GuiContext() = default;

// Seconds on the steady clock since start_, which is set when the GuiContext is made; repaint_at_
// is kept on this clock.
double GuiContext::clock() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

bool GuiContext::key_pressed(Key key) const {
  return std::ranges::any_of(events_, [key](const GuiEvent& event) {
    const auto* press = std::get_if<KeyPress>(&event);
    return press != nullptr && press->key == key;
  });
}

// With mods of Ctrl alone, a Ctrl+Shift press of the key matches, but with Ctrl+Shift asked a
// plain Ctrl press does not. Only one event is erased, so a second identical press in the same
// frame stays for a later call.
bool GuiContext::consume_key(Key key, Mods mods) {
  const auto match = std::ranges::find_if(events_, [&](const GuiEvent& event) {
    const auto* press = std::get_if<KeyPress>(&event);
    return press != nullptr && press->key == key && press->mods.alt == mods.alt &&
           press->mods.ctrl == mods.ctrl && press->mods.super == mods.super && (!mods.shift || press->mods.shift);
  });
  if (match == events_.end()) return false;
  events_.erase(match);
  return true;
}

// False when no key state is attached.
bool GuiContext::key_down(Key key) const { return keys_ != nullptr && keys_->down(key); }

// Reads SDL's modifier state at call time, not the frame's events.
Mods GuiContext::modifiers() const { return mods_from_sdl(static_cast<Uint16>(SDL_GetModState())); }

bool GuiContext::widget_has_keyboard_focus() const {
  return in_context(imgui_, [] { return ImGui::GetIO().WantTextInput; });
}

// Every value is divided by zoom into points; with no window the default ViewportInfo is returned.
// outer_position subtracts the left and top borders when SDL reports them, else equals the inner
// origin; monitor_size keeps its default when the display lookup fails. At zoom 2, a window at
// (200, 100) with a 30-pixel top border gives inner_origin (100, 50) and outer_position (100, 35).
ViewportInfo GuiContext::viewport() const {
  ViewportInfo info;
  if (window_ == nullptr) return info;
  info.native_id = SDL_GetWindowID(window_);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  info.inner_size = ImVec2(static_cast<float>(w) / zoom_, static_cast<float>(h) / zoom_);
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  const auto points = [this](int px, int py) {
    return ImVec2(static_cast<float>(px) / zoom_, static_cast<float>(py) / zoom_);
  };
  info.inner_origin = points(x, y);
  int top = 0;
  int left = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) == 0)
    info.outer_position = points(x - left, y - top);
  else
    info.outer_position = info.inner_origin;
  SDL_Rect bounds;
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) info.monitor_size = points(bounds.w, bounds.h);
  const Uint32 flags = SDL_GetWindowFlags(window_);
  info.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  info.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
  return info;
}

// A screenshot is a flag rather than a queued command, so several TakeScreenshot sends in one
// frame collapse into one.
void GuiContext::send(WindowCommand command) {
  if (std::holds_alternative<TakeScreenshot>(command)) {
    screenshot_ = true;
    return;
  }
  commands_.push_back(std::move(command));
}

// min keeps the earliest pending request; repaint_at_ starts at infinity, meaning no request.
void GuiContext::request_repaint() { repaint_at_ = std::min(repaint_at_, clock()); }

// NaN is ignored and negative delays count as now, so request_repaint_after(-1) acts like
// request_repaint().
void GuiContext::request_repaint_after(double seconds) {
  if (std::isnan(seconds)) return;
  repaint_at_ = std::min(repaint_at_, clock() + std::max(seconds, 0.0));
}

WakeUi GuiContext::wake_ui() const {
  // The lambda holds its own copy of the shared_ptr, so the signal lives as long as any copy of
  // the callback; with a null wake_ the call does nothing.
  return [wake = wake_] {
    if (wake) wake->wake();
  };
}

// The reference is to the main context's style and stays usable after the previous context is
// restored.
ImGuiStyle& GuiContext::style() {
  return in_context(imgui_, []() -> ImGuiStyle& { return ImGui::GetStyle(); });
}

// Non-finite, zero or negative values are ignored and the previous zoom stays.
void GuiContext::set_zoom(float zoom) {
  if (std::isfinite(zoom) && zoom > 0) zoom_ = zoom;
}

// Null when no FontSet is attached.
ImFont* GuiContext::font(FontFamily family, float size) const {
  return fonts_ != nullptr ? fonts_->find(family, size) : nullptr;
}

void GuiContext::copy_text(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

std::expected<Texture, std::string> GuiContext::load_texture(std::string_view name, const RgbaImage& image) {
  return Texture::upload(name, image, gl_alive_);
}

// in_window_body_ is set while the body runs and cleared by the Leave guard on return or
// exception, so a call from inside a body gets an error instead of nesting.
std::expected<void, std::string> GuiContext::show_window(const ExtraWindow& window, const WindowBody& body) {
  if (extras_ == nullptr) return std::unexpected(std::string("no window shell"));
  if (in_window_body_)
    return std::unexpected("window " + window.id + ": extra windows are not shown from inside another's body");
  in_window_body_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{in_window_body_};
  return extras_->show(window, zoom_, body);
}

}  // namespace trovik
