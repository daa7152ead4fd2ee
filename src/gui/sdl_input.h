#pragma once
// Inside the shell: SDL's input turned into the shell's events and handed to
// ImGui, and the pointer and key state of one window kept from that window's
// own events. The SDL backend reads the global mouse state, which is wrong as
// soon as a second window is open; the shell overwrites the backend's mouse
// input with this.

#include <SDL.h>
#include <imgui.h>

#include <array>
#include <bitset>
#include <optional>

#include "src/gui/events.h"

namespace trovik {

[[nodiscard]] std::optional<Key> key_from_sdl(SDL_Keycode key);
[[nodiscard]] Mods mods_from_sdl(Uint16 mod);
[[nodiscard]] std::optional<PointerButton> button_from_sdl(Uint8 button);

// Hands one event to the current ImGui context through the SDL backend, with
// the modifiers the event itself carries: the backend reads SDL's modifier
// state of the moment, which has moved on when the event waited for its frame.
void feed_imgui(const SDL_Event& event);

struct GlobalPointer {
  int x = 0;
  int y = 0;  // screen pixels
  bool primary_down = false;
};

// Where the pointer is on the screen now, asked afresh (global_pointer.cpp).
[[nodiscard]] GlobalPointer global_pointer(SDL_Window* window);

class PointerState {
 public:
  // Takes the mouse and window events of this window only.
  void on_event(const SDL_Event& event);
  // Replaces the position and buttons that the backend's NewFrame wrote;
  // `window_size` in window pixels, positions handed on in points.
  void apply(ImGuiIO& io, float zoom, ImVec2 window_size);
  [[nodiscard]] bool any_down() const;

 private:
  std::array<bool, 5> down_{};
  std::array<bool, 5> pressed_{};  // pressed since the last frame: a click shorter than a frame still counts
  std::optional<ImVec2> pos_;      // window pixels
};

class KeyState {
 public:
  void on_event(const SDL_Event& event);
  [[nodiscard]] bool down(Key key) const { return down_.test(static_cast<std::size_t>(key)); }

 private:
  std::bitset<kKeyCount> down_;
};

}  // namespace trovik
