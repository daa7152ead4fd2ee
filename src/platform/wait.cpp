/*
 * Implements the deadline waits on poll, together with the StopSignal pipe they can watch. fire
 * writes a byte that is never read, so the read end stays readable, and every later wait_until or
 * wait_any that includes it returns stopped.
 */
#include "src/platform/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace trovik::platform {

const short kReadable = POLLIN;
const short kWritable = POLLOUT;

StopSignal::StopSignal() {
  int fds[2];
  // Non-blocking ends let fire return at once even when the pipe is full, and a full pipe is
  // already readable.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_.reset(fds[0]);
    write_.reset(fds[1]);
  }
}

void StopSignal::fire() {
  if (!write_) return;
  const char byte = 1;
  while (::write(write_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
}

bool StopSignal::fired() const {
  if (!read_) return false;
  pollfd p{read_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

std::expected<WaitResult, IoError> wait_until(int fd, short events, Deadline deadline, const StopSignal* stop) {
  const int stop_fd = stop ? stop->fd() : -1;
  for (;;) {
    // The time left is rounded up to milliseconds, so 0.3 ms left waits 1 ms instead of 0. It is
    // clamped between 0 and 2^30 to fit poll's int, and a passed deadline polls without waiting.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int wait = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
    std::array<pollfd, 2> p{{{fd, events, 0}, {stop_fd, POLLIN, 0}}};
    // A negative stop fd polls only the first entry, which leaves p[1].revents at 0.
    const int n = ::poll(p.data(), stop_fd >= 0 ? 2 : 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    // Stop is checked before readiness, so a fired stop wins when both arrive together.
    if (p[1].revents) return WaitResult::stopped;
    if (p[0].revents) return WaitResult::ready;
    // A poll that returns early with nothing ready loops to wait out the rest of the time.
    if (std::chrono::steady_clock::now() >= deadline) return WaitResult::timed_out;
  }
}

std::expected<WaitResult, IoError> wait_any(std::span<Watch> watched, Deadline deadline, const StopSignal& stop) {
  std::vector<pollfd> p;
  p.reserve(watched.size() + 1);
  // The stop pipe sits at index 0, so watched[i] maps to p[i + 1].
  p.push_back({stop.fd(), POLLIN, 0});
  for (const Watch& w : watched) p.push_back({w.fd, w.events, 0});
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int wait = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
    const int n = ::poll(p.data(), p.size(), wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (p[0].revents) return WaitResult::stopped;
    bool any = false;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      watched[i].ready = p[i + 1].revents != 0;
      any = any || watched[i].ready;
    }
    if (any) return WaitResult::ready;
    if (std::chrono::steady_clock::now() >= deadline) return WaitResult::timed_out;
  }
}

WaitResult wait_for(int fd, short events, std::chrono::milliseconds wait, const StopSignal& stop) {
  return wait_until(fd, events, std::chrono::steady_clock::now() + wait, &stop).value_or(WaitResult::ready);
}

}  // namespace trovik::platform
