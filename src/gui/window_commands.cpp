// The window commands, carried out after a frame is drawn, and the
// screenshot they may ask for.

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>

#include "src/gui/frame_setup.h"
#include "src/gui/shell_impl.h"
#include "core/base/overloaded.h"

namespace trovik {

namespace {


// GL's rows run bottom to top; the window on screen is opaque.
RgbaImage read_framebuffer(int width, int height) {
  // The buffer holds width × height × 4 bytes, counted in size_t so a large drawable cannot
  // overflow int.
  RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)};
  // Rows are packed with no padding, so each row is exactly width × 4 bytes, the stride the flip
  // below relies on.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // Swaps row y with row height-1-y so the top row comes first; with height 5, rows 0↔4 and 1↔3
  // swap and row 2 stays.
  for (int y = 0; y < height / 2; ++y)
    std::swap_ranges(image.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * stride),
                     image.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y + 1) * stride),
                     image.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(height - 1 - y) * stride));
  // Every fourth byte is alpha; it is set to 255 so the image shows the opaque window, whatever
  // alpha the framebuffer held.
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

}  // namespace

namespace detail {

void Shell::take_screenshot() {
  // Clears the request and the wait count first, so an empty capture is not tried again.
  gui_->screenshot_ = false;
  shot_waits_ = 0;
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  // A zero-sized drawable leaves shot_ as it was.
  if (width > 0 && height > 0) shot_ = read_framebuffer(width, height);
  // Delivered in the next frame, which must come.
  gui_->request_repaint();
}

void Shell::carry_out(const WindowCommand& command) {
  const float zoom = gui_->zoom_;
  const auto pixels = [zoom](ImVec2 size) {
    // Each side is at least 1 pixel, so a zero or tiny size in points never reaches SDL as 0.
    return std::pair{std::max(1, to_pixels(size.x, zoom)), std::max(1, to_pixels(size.y, zoom))};
  };
  std::visit(Overloaded{
                 [&](const SetInnerSize& c) {
                   const auto [w, h] = pixels(c.size);
                   SDL_SetWindowSize(window_, w, h);
                   resized_ = true;
                 },
                 [&](const SetMinInnerSize& c) {
                   // SDL refuses a minimum above the maximum: raise the maximum first.
                   const auto [w, h] = pixels(c.size);
                   resized_ = true;
                   int max_w = 0;
                   int max_h = 0;
                   SDL_GetWindowMaximumSize(window_, &max_w, &max_h);
                   // A max_w of 0 is taken as no maximum. Only a maximum that is set gets raised:
                   // with a maximum of 400×30 and a new minimum of 500×40, the maximum becomes
                   // 500×40 first.
                   if (max_w > 0 && (w > max_w || h > max_h))
                     SDL_SetWindowMaximumSize(window_, std::max(max_w, w), std::max(max_h, h));
                   SDL_SetWindowMinimumSize(window_, w, h);
                 },
                 [&](const SetMaxInnerSize& c) {
                   // And a maximum below the minimum: lower the minimum first.
                   const auto [w, h] = pixels(c.size);
                   int min_w = 0;
                   int min_h = 0;
                   SDL_GetWindowMinimumSize(window_, &min_w, &min_h);
                   // The minimum drops to the new maximum only on the axes where it is larger: a
                   // minimum of 360×30 with a maximum of 300×40 gives a minimum of 300×30.
                   if (w < min_w || h < min_h)
                     SDL_SetWindowMinimumSize(window_, std::max(1, std::min(min_w, w)), std::max(1, std::min(min_h, h)));
                   SDL_SetWindowMaximumSize(window_, w, h);
                   resized_ = true;
                 },
                 [&](const SetOuterPosition& c) {
                   // Positions are not clamped to 1, since screen coordinates may be zero or
                   // negative.
                   SDL_SetWindowPosition(window_, to_pixels(c.pos.x, zoom), to_pixels(c.pos.y, zoom));
                 },
                 [&](const MinimizeWindow&) { SDL_MinimizeWindow(window_); },
                 [&](const CloseWindow&) { running_ = false; },
                 [&](const TakeScreenshot&) { gui_->screenshot_ = true; },
                 [&](const FocusWindow&) {
                   SDL_RaiseWindow(window_);
                   SDL_SetWindowInputFocus(window_);
                 },
                 [&](const StartWindowDrag&) {
                   const GlobalPointer pointer = global_pointer(window_);
                   // A drag starts only while the primary button is already held; otherwise the
                   // command does nothing.
                   if (!pointer.primary_down) return;
                   // Records where the pointer and the window were at the start; follow_drag moves
                   // the window by the pointer's offset from this point.
                   Drag drag{.mouse_x = pointer.x, .mouse_y = pointer.y, .window_x = 0, .window_y = 0};
                   SDL_GetWindowPosition(window_, &drag.window_x, &drag.window_y);
                   drag_ = drag;
                   // The repaint makes sure a next frame runs, so follow_drag starts polling.
                   gui_->request_repaint();
                 },
             },
             command);
}

// The window follows the pointer while the primary button stays down; polled,
// since the pointer soon leaves the window it moves.
void Shell::follow_drag() {
  if (!drag_) return;
  const GlobalPointer pointer = global_pointer(window_);
  if (!pointer.primary_down) {
    // Letting go of the button ends the drag.
    drag_.reset();
    return;
  }
  // Window at (100, 50), grabbed at (300, 60), pointer now at (320, 70): the window moves to (120,
  // 60).
  SDL_SetWindowPosition(window_, drag_->window_x + pointer.x - drag_->mouse_x,
                        drag_->window_y + pointer.y - drag_->mouse_y);
  // Keeps frames coming about 60 times a second during the drag, even with no input events, so
  // polling goes on.
  gui_->request_repaint_after(1.0 / 60);
}

}  // namespace detail

}  // namespace trovik
