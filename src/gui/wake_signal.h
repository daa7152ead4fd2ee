#pragma once
// Inside the shell: the thread-safe wake behind `wake_ui`. Any thread may wake
// the frame loop by putting one user event on SDL's queue; while one is still
// queued further wakes add nothing, so a chatty worker cannot flood the queue.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace trovik {

class WakeSignal {
 public:
  explicit WakeSignal(std::uint32_t event_type) : event_type_(event_type) {}

  // Any thread, any time; a no-op once the shell has ended.
  void wake();
  // Main thread: the wake event has been taken off the queue.
  void taken() { queued_.exchange(false); }
  // Main thread, before SDL's event queue goes away.
  void close();

  [[nodiscard]] std::uint32_t event_type() const { return event_type_; }

 private:
  const std::uint32_t event_type_;
  std::mutex mutex_;
  bool open_ = true;
  std::atomic<bool> queued_{false};
};

}  // namespace trovik
