#include "src/gui/input_queue.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace trovik {

namespace {

// What a key or button event changes, as one number: keys by scancode (by
// keycode when the scancode is unknown), buttons in a range of their own.
std::optional<std::uint64_t> changed_input(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Auto-repeat changes nothing: the toolkit repeats held keys itself.
      if (event.type == SDL_KEYDOWN && event.key.repeat != 0) return std::nullopt;
      if (event.key.keysym.scancode != SDL_SCANCODE_UNKNOWN) return event.key.keysym.scancode;
      return (std::uint64_t{1} << 32) | static_cast<std::uint32_t>(event.key.keysym.sym);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return (std::uint64_t{2} << 32) | event.button.button;
    default: return std::nullopt;
  }
}

bool is_press(const SDL_Event& event) { return event.type == SDL_KEYDOWN || event.type == SDL_MOUSEBUTTONDOWN; }

// Ctrl, Shift, Alt or the system key, on either side.
bool is_modifier(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return false;
  const SDL_Keysym& key = event.key.keysym;
  if (key.scancode != SDL_SCANCODE_UNKNOWN)
    return key.scancode >= SDL_SCANCODE_LCTRL && key.scancode <= SDL_SCANCODE_RGUI;
  return key.sym >= SDLK_LCTRL && key.sym <= SDLK_RGUI;
}

class Batch {
 public:
  // Whether the event may join; `next` is the event queued after it, if any.
  bool admits(const SDL_Event& event, const SDL_Event* next) {
    if (event.type == SDL_TEXTINPUT) {
      if (pressed_ && !press_typed_) return false;
      typed_ = true;
      return true;
    }
    const std::optional<std::uint64_t> changed = changed_input(event);
    if (!changed) return true;
    if (std::ranges::find(changes_, *changed) != changes_.end()) return false;
    // The toolkit reads one modifier state a frame: the press must see its own.
    if (pressed_ && is_modifier(event)) return false;
    if (is_press(event)) {
      // SDL queues a key's text right behind its press.
      const bool types = event.type == SDL_KEYDOWN && next != nullptr && next->type == SDL_TEXTINPUT;
      if (pressed_ || (typed_ && !types)) return false;
      pressed_ = true;
      press_typed_ = types;
    }
    changes_.push_back(*changed);
    return true;
  }

 private:
  std::vector<std::uint64_t> changes_;
  bool pressed_ = false;
  bool press_typed_ = false;
  bool typed_ = false;
};

}  // namespace

std::vector<SDL_Event> InputQueue::take_batch() {
  std::vector<SDL_Event> batch;
  Batch taken;
  while (!pending_.empty()) {
    const SDL_Event* next = pending_.size() > 1 ? &pending_[1] : nullptr;
    if (!taken.admits(pending_.front(), next)) break;
    batch.push_back(pending_.front());
    pending_.pop_front();
  }
  return batch;
}

}  // namespace trovik
