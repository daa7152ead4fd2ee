/*
 * Formats a Unix-millisecond time as local hours, minutes and seconds through localtime_r.
 */
#include "src/platform/local_time.h"

#include <fmt/format.h>

#include <ctime>
#include <limits>

namespace trovik::platform {

std::string local_clock_text(std::uint64_t unix_ms) {
  // Any leftover millisecond adds a second: 1500 ms gives 2 s, while 2000 ms stays 2 s.
  const std::uint64_t secs = unix_ms / 1000 + (unix_ms % 1000 != 0);
  std::tm tm{};
  if (secs > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) return "--:--:--";
  const auto t = static_cast<std::time_t>(secs);
  if (::localtime_r(&t, &tm) == nullptr) return "--:--:--";
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace trovik::platform
