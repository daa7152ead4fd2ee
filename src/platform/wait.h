#pragma once
// Waiting on a descriptor with a deadline, and a stop signal that ends every
// such wait at once from any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <span>

#include "src/platform/fd.h"
#include "src/platform/io_error.h"

namespace trovik::platform {

using Deadline = std::chrono::steady_clock::time_point;

// A pipe whose read end turns readable for good once it is fired: every wait
// handed it ends then, and so does every later one.
class StopSignal {
 public:
  StopSignal();
  void fire();
  // The read end; negative when the pipe could not be made.
  [[nodiscard]] int fd() const { return read_.get(); }
  [[nodiscard]] bool fired() const;

 private:
  UniqueFd read_, write_;
};

// The events to wait for: readable (poll's POLLIN) and writable (POLLOUT).
extern const short kReadable;
extern const short kWritable;

enum class WaitResult : std::uint8_t { ready, timed_out, stopped };

// Waits until `fd` has `events` (poll's POLLIN / POLLOUT; a hang-up or an
// error counts as ready, so that the next call sees why), the deadline
// passes, or `stop` (when given) fires. A negative `fd` waits on the stop
// and the deadline only. Interrupted waits are repeated.
[[nodiscard]] std::expected<WaitResult, IoError> wait_until(int fd, short events, Deadline deadline,
                                                            const StopSignal* stop = nullptr);

// One descriptor of a wait on several: what to wait for, and whether it came.
struct Watch {
  int fd = -1;
  short events = 0;
  bool ready = false;
};

// Waits until one of `watched` has its events (a hang-up or an error counts
// as ready), the deadline passes or `stop` fires, and marks each one ready
// that has them. Interrupted waits are repeated.
[[nodiscard]] std::expected<WaitResult, IoError> wait_any(std::span<Watch> watched, Deadline deadline,
                                                          const StopSignal& stop);

// The same for at most `wait`; a failed wait counts as ready, so that the
// next call on `fd` reports the error.
[[nodiscard]] WaitResult wait_for(int fd, short events, std::chrono::milliseconds wait, const StopSignal& stop);

}  // namespace trovik::platform
