#pragma once
// What happened in one frame, as the application sees it: key presses with the
// modifiers held at that moment, pointer buttons, files dropped on the window
// and the pictures that answer a screenshot command.

#include <imgui.h>

#include <cstdint>
#include <string>
#include <variant>

#include "src/image/encode.h"

namespace trovik {

// The keys the application reacts to; other keys reach only the widgets.
// Keypad digits, Enter, Plus, Minus and Equals count as the main keys.
enum class Key : std::uint8_t {
  a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
  num0, num1, num2, num3, num4, num5, num6, num7, num8, num9,
  escape, tab, enter, space, backspace, del, insert, home, end, page_up, page_down,
  up, down, left, right, plus, minus, equals,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};
inline constexpr int kKeyCount = static_cast<int>(Key::f12) + 1;

struct Mods {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool super = false;  // the logo key

  // The platform's command modifier: Ctrl here.
  [[nodiscard]] bool command() const { return ctrl; }
  friend bool operator==(const Mods&, const Mods&) = default;
};

struct KeyPress {
  Key key = Key::escape;
  Mods mods;
  bool repeat = false;  // sent by the keyboard's auto-repeat
};

enum class PointerButton : std::uint8_t { primary, secondary, middle, extra1, extra2 };

struct PointerEvent {
  PointerButton button = PointerButton::primary;
  bool pressed = false;  // false: released
  int clicks = 1;        // 2 for the second press or release of a double click
  ImVec2 pos;            // in the window, points
};

struct DroppedFile {
  std::string path;
};

// The main window's picture as drawn in the frame that asked for it.
struct Screenshot {
  RgbaImage image;
};

using GuiEvent = std::variant<KeyPress, PointerEvent, DroppedFile, Screenshot>;

}  // namespace trovik
