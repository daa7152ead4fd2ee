#pragma once
// How busy the machine's processors are now, from the kernel's time counters
// (/proc/stat here): what a worker that is about to start several threads
// looks at, because threads that wait for each other by spinning crawl when
// other programs hold the processors.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace trovik::platform {

// The kernel's counters summed over every processor, in clock ticks.
struct CpuTimes {
  std::uint64_t idle = 0;   // idle and waiting for input or output
  std::uint64_t total = 0;  // every state
};

// The counters now; none when the platform does not give them.
[[nodiscard]] std::optional<CpuTimes> cpu_times();

// Reads the summary line ("cpu  user nice system idle iowait ...") of
// /proc/stat's text.
[[nodiscard]] std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat);

// Idle processors over `window` (0 to `processors`): counters read before and
// after a sleep of that length. None when the counters cannot be read or did
// not move.
[[nodiscard]] std::optional<double> idle_processors(unsigned processors, std::chrono::milliseconds window);

}  // namespace trovik::platform
