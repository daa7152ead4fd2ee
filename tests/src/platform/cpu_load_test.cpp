#include "src/platform/cpu_load.h"

#include <gtest/gtest.h>

namespace trovik::platform {
namespace {

TEST(CpuLoad, TheSummaryLineOfProcStat) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> idle, total;
  };
  const Case cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice
      {"cpu  10 2 3 100 5 1 1 0 7 0\ncpu0 1 1 1 1 1 1 1 1 1 1\n", 105, 122},
      {"cpu 1 0 1 8\n", 8, 10},  // an old kernel stops after idle
      {"cpu0 1 2 3 4\n", std::nullopt, std::nullopt},
      {"cpu  1 2 x\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<CpuTimes> times = parse_cpu_times(c.text);
    ASSERT_EQ(times.has_value(), c.idle.has_value()) << c.text;
    if (!times) continue;
    EXPECT_EQ(times->idle, *c.idle) << c.text;
    EXPECT_EQ(times->total, *c.total) << c.text;
  }
}

TEST(CpuLoad, IdleProcessorsAreWithinTheCount) {
  const std::optional<double> idle = idle_processors(4, std::chrono::milliseconds(50));
  if (!cpu_times()) GTEST_SKIP() << "no processor counters on this platform";
  if (!idle) GTEST_SKIP() << "the counters did not move";
  EXPECT_GE(*idle, 0.0);
  EXPECT_LE(*idle, 4.0);
  EXPECT_FALSE(idle_processors(0, std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace trovik::platform
