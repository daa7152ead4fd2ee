/*
 * Queues at most one SDL wake event at a time; queued_ is cleared when the event is taken or the
 * push fails.
 */
#include "src/gui/wake_signal.h"

#include <SDL.h>

namespace trovik {

void WakeSignal::wake() {
  if (queued_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  if (!open_) return;
  SDL_Event event{};
  event.type = event_type_;
  if (SDL_PushEvent(&event) != 1) queued_.store(false);
}

void WakeSignal::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

}  // namespace trovik
