/*
 * Reads the kernel's time counters from /proc/stat and turns two readings into a count of idle
 * processors. usable_processors gives the affinity set. parse_cpu_times picks the "cpuN" lines of
 * the chosen processors and sums them through processor_of and add_counters. idle_between compares
 * two parsed texts, and idle_processors takes those two texts on either side of a sleep. The
 * summary "cpu " line never matches, because a number must follow "cpu".
 */
#include "src/platform/cpu_load.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include <thread>

#include "src/platform/file.h"

namespace trovik::platform {

namespace {

// The number of a processor's own line ("cpu3 ..."), and the rest of the line.
std::optional<unsigned> processor_of(std::string_view& line) {
  if (!line.starts_with("cpu")) return std::nullopt;
  line.remove_prefix(3);
  unsigned cpu = 0;
  // "cpu3 100 ..." gives 3 and leaves " 100 ..." in the line.
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), cpu);
  // A number at the end of the line, or one followed by anything but a space, is refused, so
  // "cpu3" alone does not count.
  if (error != std::errc() || end == line.data() || end == line.data() + line.size() || *end != ' ') {
    return std::nullopt;
  }
  line.remove_prefix(static_cast<std::size_t>(end - line.data()));
  return cpu;
}

// Adds one line's counters; false when the line is malformed.
bool add_counters(std::string_view line, CpuTimes& times) {
  // user nice system idle iowait irq softirq steal; guest times are already
  // inside user and nice.
  for (int field = 0; field < 8; ++field) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    // A line that ends after its four required fields is accepted; "cpu0 1 2 3" fails at the
    // fourth field and makes the whole parse fail.
    if (error != std::errc()) return field >= 4;  // older kernels stop after idle
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    times.total += value;
    // Fields 3 and 4 are idle and iowait, so waiting for input or output counts as idle.
    if (field == 3 || field == 4) times.idle += value;
  }
  return true;
}

std::optional<std::string> proc_stat() {
  // A kernel file of size 0 that reads to its end.
  auto stat = read_regular_file("/proc/stat", 1 << 20);
  if (!stat) return std::nullopt;
  return std::move(*stat);
}

}  // namespace

std::vector<unsigned> usable_processors() {
  // The set grows until it holds every processor the kernel knows of.
  for (std::size_t count = CPU_SETSIZE; count <= (std::size_t{1} << 20); count *= 2) {
    const std::size_t bytes = CPU_ALLOC_SIZE(count);
    const auto free_set = [](cpu_set_t* set) { CPU_FREE(set); };
    std::unique_ptr<cpu_set_t, decltype(free_set)> set(CPU_ALLOC(count), free_set);
    if (!set) return {};
    // Pid 0 is the calling thread.
    if (::sched_getaffinity(0, bytes, set.get()) != 0) {
      if (errno == EINVAL) continue;
      return {};
    }
    std::vector<unsigned> cpus;
    for (std::size_t cpu = 0; cpu < count; ++cpu) {
      if (CPU_ISSET_S(cpu, bytes, set.get())) cpus.push_back(static_cast<unsigned>(cpu));
    }
    return cpus;
  }
  return {};
}

std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat, std::span<const unsigned> cpus) {
  CpuTimes times;
  while (!proc_stat.empty()) {
    const std::size_t eol = proc_stat.find('\n');
    std::string_view line = proc_stat.substr(0, eol);
    proc_stat.remove_prefix(eol == std::string_view::npos ? proc_stat.size() : eol + 1);
    const std::optional<unsigned> cpu = processor_of(line);
    // Lines of other processors and lines that are not per-processor are skipped.
    if (!cpu || std::ranges::find(cpus, *cpu) == cpus.end()) continue;
    if (!add_counters(line, times)) return std::nullopt;
    // Counts lines rather than entries of `cpus`, so a processor without a line is left out.
    ++times.processors;
  }
  if (times.processors == 0) return std::nullopt;
  return times;
}

std::optional<CpuTimes> cpu_times(std::span<const unsigned> cpus) {
  const std::optional<std::string> stat = proc_stat();
  if (!stat) return std::nullopt;
  return parse_cpu_times(*stat, cpus);
}

std::optional<double> idle_between(std::string_view before, std::string_view after, std::span<const unsigned> cpus) {
  const std::optional<CpuTimes> first = parse_cpu_times(before, cpus);
  const std::optional<CpuTimes> second = parse_cpu_times(after, cpus);
  // A different count means a processor came or went between the readings.
  if (!first || !second || first->processors != second->processors) return std::nullopt;
  // The total must grow strictly, which also keeps the division below away from zero.
  if (second->total <= first->total || second->idle < first->idle) return std::nullopt;
  const double share =
      static_cast<double>(second->idle - first->idle) / static_cast<double>(second->total - first->total);
  // Example: idle rose by 300 ticks of a total rise of 1000 over 4 processors, so 0.3 × 4 = 1.2
  // idle processors.
  return std::clamp(share, 0.0, 1.0) * second->processors;
}

std::optional<double> idle_processors(std::span<const unsigned> cpus, std::chrono::milliseconds window) {
  // An empty set gives none before any reading or sleep.
  if (cpus.empty()) return std::nullopt;
  const std::optional<std::string> before = proc_stat();
  if (!before) return std::nullopt;
  // Blocks the calling thread for the whole window.
  std::this_thread::sleep_for(window);
  const std::optional<std::string> after = proc_stat();
  if (!after) return std::nullopt;
  return idle_between(*before, *after, cpus);
}

}  // namespace trovik::platform
