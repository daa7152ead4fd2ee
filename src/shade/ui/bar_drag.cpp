/*
 * Turns one frame's pointer into a window command. The press point is kept in `drag` across frames
 * until the button is released or a move starts.
 */
#include "src/shade/ui/bar_drag.h"

#include <cmath>

namespace trovik {

DragCommand drag_step(std::optional<ImVec2>& drag, const BarPointer& p) {
  if (p.pressed && p.down_on) {
    if (p.press_origin) {
      drag = p.press_origin;
    } else if (p.pos) {
      drag = p.pos;
    } else {
      return DragCommand::none;
    }
  } else if (!drag) {
    return DragCommand::none;
  }
  if (!p.down) {
    drag.reset();
    return DragCommand::none;
  }
  if (!p.pos) return DragCommand::none;
  const float dx = p.pos->x - drag->x, dy = p.pos->y - drag->y;
  if (std::sqrt(dx * dx + dy * dy) < kDragDistance) return DragCommand::none;
  // When unfocused, the point is kept, so the next held frame checks again.
  if (!p.focused) return DragCommand::focus;
  drag.reset();
  return DragCommand::start_move;
}

}  // namespace trovik
