#pragma once
// A joinable thread with a stack of a given size: servers that start a
// thread per connection need only a few pages each, and small stacks are
// reused by the thread library instead of mapped anew each time.

#include <cstddef>
#include <functional>
#include <memory>

namespace trovik::platform {

class SizedThread {
 public:
  // Starts `body` on a new thread with a stack of `stack_bytes`; null when
  // the system gave no thread.
  [[nodiscard]] static std::unique_ptr<SizedThread> start(std::size_t stack_bytes, std::function<void()> body);
  // Joins the thread when it was not joined yet.
  ~SizedThread();
  SizedThread(const SizedThread&) = delete;
  SizedThread& operator=(const SizedThread&) = delete;

  void join();

 private:
  SizedThread() = default;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace trovik::platform
