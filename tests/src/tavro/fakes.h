#pragma once
// Stand-ins for the multiplexer threads' outside world in tests: short waits,
// recorded pauses, and fake terminals and window tools that never open a
// window.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/tavro/options.h"

namespace trovik::testing {

using namespace std::chrono_literals;

inline constexpr auto kWait = 5s;

// What the stand-ins for outside programs saw.
struct ToolLog {
  std::mutex mutex;
  std::vector<std::vector<std::string>> tools;      // window tools run
  std::vector<std::vector<std::string>> terminals;  // commands opened in a terminal
  std::function<int(const std::vector<std::string>&)> exit_code = [](const auto&) { return 1; };
  std::optional<std::string> terminal_name;          // none: no terminal opens
  std::optional<std::filesystem::path> exe;          // what find_tavro_exe finds

  std::vector<std::vector<std::string>> tools_run() {
    std::lock_guard lock(mutex);
    return tools;
  }
  std::vector<std::vector<std::string>> terminals_opened() {
    std::lock_guard lock(mutex);
    return terminals;
  }
};

// Waits one hundredth of what the real ones do, and never opens a window.
inline TavroOptions fast_options(std::shared_ptr<ToolLog> log = std::make_shared<ToolLog>()) {
  TavroOptions o;
  TavroTimings& t = o.timings;
  t.ping_backoff_start = 0.01;
  t.ping_backoff_max = 0.15;
  t.snapshot_retry = 0.02;
  t.down_pause = 0.01;
  t.request_wait = 0.01;
  t.integrations_every = 60.0;
  t.agents_every = 0.03;
  t.screens_every = 0.015;
  t.focus_pause = 0.0015;
  t.call_timeout = 2000ms;
  t.start_timeout = 2000ms;
  t.busy_window = 0.1;
  t.busy_retry = 0.0025;
  t.events_connect_retry = 0.02;
  t.events_write_retry = 0.01;
  t.events_resubscribe = 0.003;
  t.events_read_timeout = 20ms;
  // Long enough that a slow acknowledgement on a loaded machine is never
  // taken for a missing one; the renewal test shortens it.
  t.events_ack_deadline = 10.0;
  o.run_tool = [log](const std::vector<std::string>& argv) -> std::expected<int, platform::IoError> {
    std::lock_guard lock(log->mutex);
    log->tools.push_back(argv);
    return log->exit_code(argv);
  };
  o.find_exe = [log] {
    std::lock_guard lock(log->mutex);
    return log->exe;
  };
  o.open_terminal = [log](const std::vector<std::string>& command) {
    std::lock_guard lock(log->mutex);
    log->terminals.push_back(command);
    return log->terminal_name;
  };
  return o;
}

// Records every pause the threads take. The first `real_after` return at
// once; later ones sleep for real (until a stop), so a loop can be halted.
class PauseLog {
 public:
  explicit PauseLog(std::size_t real_after = SIZE_MAX) : real_after_(real_after) {}

  TavroPause hook(std::shared_ptr<PauseLog> self) {
    return [self](std::stop_token stop, double secs) {
      std::size_t count;
      {
        std::lock_guard lock(self->mutex_);
        self->secs_.push_back(secs);
        count = self->secs_.size();
      }
      self->changed_.notify_all();
      if (count > self->real_after_) return tavro_pause(stop, 60.0);
      return !stop.stop_requested();
    };
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return secs_.size() >= n; });
  }
  std::vector<double> taken() {
    std::lock_guard lock(mutex_);
    return secs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<double> secs_;
  std::size_t real_after_;
};

}  // namespace trovik::testing
