#pragma once
// Inside the shell: the windows' input, held until the frames that take it.
// Dear ImGui 1.86 keeps a single down flag per key and reads it, and the
// modifiers, once a frame; it handles the frame's typed characters before its
// keys, and lets a text field act on one key of a frame only. So a key
// tapped twice within a frame, or pressed and released in it, would count
// once or not at all, a BackSpace typed after a letter could act before it,
// and Ctrl let go just after its A would leave the A without Ctrl. A frame
// therefore takes the queued events in batches that keep each of these apart;
// what is left waits for the next frame, which the shell runs at once.

#include <SDL.h>

#include <deque>
#include <vector>

namespace trovik {

class InputQueue {
 public:
  void push(const SDL_Event& event) { pending_.push_back(event); }
  [[nodiscard]] bool empty() const { return pending_.empty(); }

  // The next events in arrival order, up to the first one that would be:
  // a second change (down or up) of the same key or pointer button; a second
  // press (a key or a button going down); a modifier key's change after a
  // press; text after a press that typed none; or a press that types nothing
  // after text. Text goes with the key press that typed it. Empty only when
  // nothing is queued.
  [[nodiscard]] std::vector<SDL_Event> take_batch();

 private:
  std::deque<SDL_Event> pending_;
};

}  // namespace trovik
