// The pointer's place on the screen for a window drag. On X11 it is asked of
// the X server: SDL caches its global mouse state and refreshes it only on
// XInput2 raw events, which not every input source produces (synthetic input
// does not), and a drag that lags the pointer is useless.

// Our header first: Xlib's macros (KeyPress, None, ...) must not reach it.
#include "src/gui/sdl_input.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace trovik {

GlobalPointer global_pointer(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    Display* display = info.info.x11.display;
    ::Window root = 0;
    ::Window child = 0;
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int mask = 0;
    if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &window_x, &window_y, &mask) != 0)
      return {x, y, (mask & Button1Mask) != 0};
  }
  GlobalPointer pointer;
  pointer.primary_down = (SDL_GetGlobalMouseState(&pointer.x, &pointer.y) & SDL_BUTTON_LMASK) != 0;
  return pointer;
}

}  // namespace trovik
