/*
 * Turns SDL's keycodes, modifier bits and mouse buttons into the shell's Key, Mods and
 * PointerButton values, hands events to ImGui with the modifiers they carry, and keeps one
 * window's pointer and key state. PointerState gathers positions and button changes through
 * on_event, and apply writes them into ImGuiIO once a frame, after the backend's NewFrame, then
 * clears the latched presses. KeyState keeps one down bit per mapped key, all dropped when the
 * window loses focus.
 */
#include "src/gui/sdl_input.h"

#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cfloat>

namespace trovik {

std::optional<Key> key_from_sdl(SDL_Keycode key) {
  // Letters, digits and F keys map by offset: SDLK_c is SDLK_a + 2, so it gives Key::a + 2. This
  // holds only while each of these runs of Key stays consecutive and in the same order as SDL's.
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::a) + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::num0) + (key - SDLK_0));
  // Keypad 1 to 9 give the same keys as the main row; keypad 0 is matched in the switch below.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
    return static_cast<Key>(static_cast<int>(Key::num1) + (key - SDLK_KP_1));
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::f1) + (key - SDLK_F1));
  switch (key) {
    case SDLK_KP_0: return Key::num0;
    case SDLK_ESCAPE: return Key::escape;
    case SDLK_TAB: return Key::tab;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return Key::enter;
    case SDLK_SPACE: return Key::space;
    case SDLK_BACKSPACE: return Key::backspace;
    case SDLK_DELETE: return Key::del;
    case SDLK_INSERT: return Key::insert;
    case SDLK_HOME: return Key::home;
    case SDLK_END: return Key::end;
    case SDLK_PAGEUP: return Key::page_up;
    case SDLK_PAGEDOWN: return Key::page_down;
    case SDLK_UP: return Key::up;
    case SDLK_DOWN: return Key::down;
    case SDLK_LEFT: return Key::left;
    case SDLK_RIGHT: return Key::right;
    case SDLK_PLUS:
    case SDLK_KP_PLUS: return Key::plus;
    case SDLK_MINUS:
    case SDLK_KP_MINUS: return Key::minus;
    case SDLK_EQUALS:
    case SDLK_KP_EQUALS: return Key::equals;
    default: return std::nullopt;
  }
}

Mods mods_from_sdl(Uint16 mod) {
  return {.alt = (mod & KMOD_ALT) != 0,
          .ctrl = (mod & KMOD_CTRL) != 0,
          .shift = (mod & KMOD_SHIFT) != 0,
          .super = (mod & KMOD_GUI) != 0};
}

std::optional<PointerButton> button_from_sdl(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return PointerButton::primary;
    case SDL_BUTTON_RIGHT: return PointerButton::secondary;
    case SDL_BUTTON_MIDDLE: return PointerButton::middle;
    case SDL_BUTTON_X1: return PointerButton::extra1;
    case SDL_BUTTON_X2: return PointerButton::extra2;
    default: return std::nullopt;
  }
}

void feed_imgui(const SDL_Event& event) {
  ImGui_ImplSDL2_ProcessEvent(&event);
  // Only key events carry modifiers; other events keep whatever modifiers the backend set.
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return;
  const Uint16 mod = event.key.keysym.mod;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = (mod & KMOD_SHIFT) != 0;
  io.KeyCtrl = (mod & KMOD_CTRL) != 0;
  io.KeyAlt = (mod & KMOD_ALT) != 0;
  io.KeySuper = (mod & KMOD_GUI) != 0;
}

void PointerState::on_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      pos_ = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      pos_ = ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
      const auto button = button_from_sdl(event.button.button);
      if (!button) break;
      const auto i = static_cast<std::size_t>(*button);
      // down_ follows the button's current state, while pressed_ latches any press until apply. A
      // press and release in one batch leaves down_ false and pressed_ true, so ImGui still sees
      // the button down for one frame.
      down_[i] = event.type == SDL_MOUSEBUTTONDOWN;
      if (down_[i]) pressed_[i] = true;
      break;
    }
    case SDL_WINDOWEVENT:
      // Leaving the window forgets the position only while no button is held, so a drag keeps its
      // pointer outside the window.
      if (event.window.event == SDL_WINDOWEVENT_LEAVE && !any_down()) pos_.reset();
      break;
    default: break;
  }
}

void PointerState::apply(ImGuiIO& io, float zoom, ImVec2 window_size) {
  for (std::size_t i = 0; i < down_.size(); ++i) {
    // Reading pressed_ here and then clearing it makes a latched click count for exactly one
    // frame. The index relies on PointerButton's values lying below 5.
    io.MouseDown[i] = down_[i] || pressed_[i];
    pressed_[i] = false;
  }
  // Positions are kept in window pixels and handed on in points: at zoom 2, pixel (100, 40)
  // becomes (50, 20). -FLT_MAX tells ImGui there is no pointer.
  const bool inside = pos_ && pos_->x >= 0 && pos_->y >= 0 && pos_->x < window_size.x && pos_->y < window_size.y;
  // While a button is held the pointer belongs to this window even outside it.
  if (pos_ && (inside || any_down()))
    io.MousePos = ImVec2(pos_->x / zoom, pos_->y / zoom);
  else
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

bool PointerState::any_down() const { return std::ranges::any_of(down_, [](bool d) { return d; }); }

void KeyState::on_event(const SDL_Event& event) {
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    // Keys are looked up by keycode, not scancode; keys with no Key value are ignored.
    if (const auto key = key_from_sdl(event.key.keysym.sym))
      down_.set(static_cast<std::size_t>(*key), event.type == SDL_KEYDOWN);
  } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
    // Releases that happen in another window never reach us.
    down_.reset();
  }
}

}  // namespace trovik
