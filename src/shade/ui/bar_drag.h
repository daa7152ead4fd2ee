#pragma once
// The bar is the window's handle: a press on it and a move of 3 points
// starts a native window move. An unfocused window first asks for focus and
// starts the move in a later frame, while the button is still held.

#include <imgui.h>

#include <cstdint>
#include <optional>

namespace trovik {

// The pointer as one frame saw it.
struct BarPointer {
  bool pressed = false;  // a primary press happened this frame
  bool down = false;     // the primary button is held
  bool down_on = false;  // ... and it went down on the bar
  bool focused = false;  // the window has keyboard focus
  std::optional<ImVec2> pos;
  std::optional<ImVec2> press_origin;
};

enum class DragCommand : std::uint8_t {
  none,
  start_move,  // the system moves the window with the pointer; the GUI's own drag stops
  focus,       // focus the window and repaint at once; the move waits
};

inline constexpr float kDragDistance = 3.0f;

// One frame's step: updates the pending drag point and says what to ask of
// the window.
[[nodiscard]] DragCommand drag_step(std::optional<ImVec2>& drag, const BarPointer& pointer);

}  // namespace trovik
