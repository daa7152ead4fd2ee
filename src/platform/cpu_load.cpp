#include "src/platform/cpu_load.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <thread>

#include "src/platform/file.h"

namespace trovik::platform {

std::optional<CpuTimes> parse_cpu_times(std::string_view proc_stat) {
  if (!proc_stat.starts_with("cpu ")) return std::nullopt;
  std::string_view line = proc_stat.substr(4);
  line = line.substr(0, line.find('\n'));
  CpuTimes times;
  // user nice system idle iowait irq softirq steal; guest times are already
  // inside user and nice.
  for (int field = 0; field < 8; ++field) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc()) {
      if (field < 4) return std::nullopt;  // older kernels stop after idle
      break;
    }
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    times.total += value;
    if (field == 3 || field == 4) times.idle += value;
  }
  return times;
}

std::optional<CpuTimes> cpu_times() {
  // A kernel file of size 0 that reads to its end; the total line comes first.
  const auto stat = read_regular_file("/proc/stat", 1 << 20);
  if (!stat) return std::nullopt;
  return parse_cpu_times(*stat);
}

std::optional<double> idle_processors(unsigned processors, std::chrono::milliseconds window) {
  const std::optional<CpuTimes> before = cpu_times();
  if (!before || processors == 0) return std::nullopt;
  std::this_thread::sleep_for(window);
  const std::optional<CpuTimes> after = cpu_times();
  if (!after || after->total <= before->total || after->idle < before->idle) return std::nullopt;
  const double share = static_cast<double>(after->idle - before->idle) / static_cast<double>(after->total - before->total);
  return std::clamp(share, 0.0, 1.0) * processors;
}

}  // namespace trovik::platform
