/*
 * Builds the bar window's description; inner sizes are points at zoom 1, and 30 is both the height
 * and minimum height.
 */
#include "src/gui/window.h"

#include "src/gui/icon.h"

namespace trovik {

WindowDescription trovik_window() {
  WindowDescription window;
  window.title = "TROVIK";
  window.inner_size = ImVec2(680, 30);
  window.min_inner_size = ImVec2(360, 30);
  window.resizable = true;
  window.decorations = false;
  window.always_on_top = true;
  window.icon = trovik_icon();
  return window;
}

}  // namespace trovik
