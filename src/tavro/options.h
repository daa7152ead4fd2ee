#pragma once
// The waits, time-outs and outside programs of the multiplexer threads, in one
// place. The defaults are the ones the program runs with; tests shorten the
// waits and stand in for terminals and window tools.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "src/platform/io_error.h"

namespace trovik {

struct TavroTimings {
  // Worker: connection life.
  double ping_backoff_start = 1.0;
  double ping_backoff_factor = 1.7;
  double ping_backoff_max = 15.0;
  double snapshot_retry = 2.0;
  double down_pause = 1.0;
  // Worker: one cycle.
  double request_wait = 0.2;
  double integrations_every = 60.0;
  double agents_every = 3.0;
  double screens_every = 1.5;
  // Focus: the pause before the window tools run.
  double focus_pause = 0.15;
  // Every call of the worker and of tab/workspace.create, agent.prompt and
  // pane.close in the agent starter.
  std::chrono::milliseconds call_timeout{10'000};
  // agent.start and agent.wait.
  std::chrono::milliseconds start_timeout{40'000};
  double busy_window = 10.0;
  double busy_retry = 0.25;
  // Event subscriber.
  double events_connect_retry = 2.0;
  double events_write_retry = 1.0;
  double events_resubscribe = 0.3;
  std::chrono::milliseconds events_read_timeout{500};
  double events_ack_deadline = 10.0;
};

// Sleeps `secs` unless a stop is requested first; false when stopped.
using TavroPause = std::function<bool(std::stop_token, double secs)>;
// Runs a program to its end with its output dropped; its exit code.
using TavroRunTool = std::function<std::expected<int, platform::IoError>(const std::vector<std::string>& argv)>;
using TavroFindExe = std::function<std::optional<std::filesystem::path>()>;
// Opens a terminal running the command; the terminal's name.
using TavroOpenTerminal = std::function<std::optional<std::string>(const std::vector<std::string>& command)>;

struct TavroOptions {
  TavroTimings timings;
  TavroPause pause;                 // empty: a real, interruptible sleep
  TavroRunTool run_tool;            // empty: the program itself, output discarded
  TavroFindExe find_exe;            // empty: find_tavro_exe
  TavroOpenTerminal open_terminal;  // empty: open_terminal
};

// The real sleep: waits on the stop token, so a stop ends it at once.
bool tavro_pause(std::stop_token stop, double secs);

// The pause of the options, or the real one.
bool pause_with(const TavroOptions& options, std::stop_token stop, double secs);

}  // namespace trovik
