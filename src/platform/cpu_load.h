#pragma once
// How busy the processors this process may use are now, from the kernel's
// time counters (/proc/stat here): what a worker that is about to start
// several threads looks at, because threads that wait for each other by
// spinning crawl when other programs hold the processors. A process pinned
// to a few processors (taskset, a container's CPU set) counts those only:
// the idle ones elsewhere are of no use to it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace trovik::platform {

// The kernel's counters summed over some processors, in clock ticks.
struct CpuTimes {
  std::uint64_t idle = 0;   // idle and waiting for input or output
  std::uint64_t total = 0;  // every state
  unsigned processors = 0;  // how many processors' lines were summed
};

// The processors the calling thread may run on, by number in ascending
// order; empty when the platform does not say.
[[nodiscard]] std::vector<unsigned> usable_processors();

// The counters of `cpus` now; none when the platform does not give them.
[[nodiscard]] std::optional<CpuTimes> cpu_times(std::span<const unsigned> cpus);

// Sums the lines of `cpus` ("cpuN user nice system idle iowait ...") of
// /proc/stat's text. A processor without a line is left out; none when no
// processor of `cpus` has one, or when one of them is malformed.
[[nodiscard]] std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat, std::span<const unsigned> cpus);

// Idle processors among `cpus` (0 to their number) between two readings of
// /proc/stat's text. None when either cannot be read, the counters did not
// move, or a processor came or went between the two.
[[nodiscard]] std::optional<double> idle_between(std::string_view before, std::string_view after,
                                                 std::span<const unsigned> cpus);

// Idle processors among `cpus` over `window`: the counters read before and
// after a sleep of that length.
[[nodiscard]] std::optional<double> idle_processors(std::span<const unsigned> cpus, std::chrono::milliseconds window);

}  // namespace trovik::platform
