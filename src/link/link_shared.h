#pragma once
// What a link handle and its thread share: the newest inbox, the closed flag
// and the doorbell that wakes the thread's event loop. Internal to the link.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "src/base/latest.h"

namespace trovik::detail {

struct LinkShared {
  LatestCell<std::string> state;
  std::atomic<bool> closed{false};

  // Called by the handle after every change; runs the thread's wake-up.
  void ring() {
    std::lock_guard lock(bell_mutex_);
    if (bell_) bell_();
  }
  // The thread installs its wake-up while its event loop runs, and removes it
  // before the loop goes away.
  void set_bell(std::function<void()> bell) {
    std::lock_guard lock(bell_mutex_);
    bell_ = std::move(bell);
  }

 private:
  std::mutex bell_mutex_;
  std::function<void()> bell_;
};

}  // namespace trovik::detail
