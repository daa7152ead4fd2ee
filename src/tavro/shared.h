#pragma once
// The state that the worker, the event subscriber and the agent starters of
// one set of multiplexer threads share. No lock is held across a call, a send
// or another lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace trovik {

class TavroShared {
 public:
  // The agents' pane ids as the worker last saw them.
  [[nodiscard]] std::vector<std::string> panes() const {
    std::lock_guard lock(mutex_);
    return panes_;
  }

  // Replaces the list whole, then counts a new generation.
  void replace_panes(std::vector<std::string> ids) {
    {
      std::lock_guard lock(mutex_);
      panes_ = std::move(ids);
    }
    generation_.fetch_add(1);
  }

  // Replaces the list only when it differs; returns whether it did.
  bool update_panes(std::vector<std::string> ids) {
    {
      std::lock_guard lock(mutex_);
      if (panes_ == ids) return false;
      panes_ = std::move(ids);
    }
    generation_.fetch_add(1);
    return true;
  }

  [[nodiscard]] std::uint64_t generation() const { return generation_.load(); }

  // Asks the worker to list the agents in its next cycle.
  void request_refresh() { refresh_.store(true); }
  // Reads and clears the flag in one step; only the worker does this.
  [[nodiscard]] bool take_refresh() { return refresh_.exchange(false); }
  [[nodiscard]] bool refresh_pending() const { return refresh_.load(); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> panes_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> refresh_{false};
};

using TavroSharedPtr = std::shared_ptr<TavroShared>;

}  // namespace trovik
