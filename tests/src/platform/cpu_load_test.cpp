#include "src/platform/cpu_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <span>
#include <thread>
#include <vector>

#include "tests/support/pinned_thread.h"

namespace trovik::platform {
namespace {

TEST(CpuLoad, TheLinesOfTheGivenProcessors) {
  struct Case {
    std::string_view text;
    std::vector<unsigned> cpus;
    std::optional<std::uint64_t> idle, total;
    unsigned processors = 0;
  };
  // user nice system idle iowait irq softirq steal guest guest_nice
  constexpr std::string_view kTwo =
      "cpu  11 3 4 102 6 2 2 1 8 1\ncpu0 10 2 3 100 5 1 1 0 7 0\ncpu1 1 1 1 2 1 1 1 1 1 1\nintr 5 6\n";
  const Case cases[] = {
      {kTwo, {0}, 105, 122, 1},
      {kTwo, {1}, 3, 9, 1},
      {kTwo, {0, 1}, 108, 131, 2},
      {kTwo, {1, 0}, 108, 131, 2},
      {kTwo, {0, 7}, 105, 122, 1},  // a processor without a line is left out
      {kTwo, {7}, std::nullopt, std::nullopt},
      {kTwo, {}, std::nullopt, std::nullopt},
      {"cpu  1 0 1 8\ncpu0 1 0 1 8\n", {0}, 8, 10, 1},  // an old kernel stops after idle
      {"cpu  1 2 3 4\n", {0}, std::nullopt, std::nullopt},  // the summary is no processor's
      {"cpu1 1 1 1 1\ncpu10 5 5 5 5\n", {10}, 5, 20, 1},
      {"cpu1 1 1 1 1\ncpu10 5 5 5 5\n", {1}, 1, 4, 1},
      {"cpu0 1 2 x\n", {0}, std::nullopt, std::nullopt},
      {"cpu0 1 2 3 4\ncpu1 1 2 x\n", {0, 1}, std::nullopt, std::nullopt},
      {"cpux 1 2 3 4\n", {0}, std::nullopt, std::nullopt},
      {"", {0}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<CpuTimes> times = parse_cpu_times(c.text, c.cpus);
    ASSERT_EQ(times.has_value(), c.idle.has_value()) << c.text << " " << c.cpus.size();
    if (!times) continue;
    EXPECT_EQ(times->idle, *c.idle) << c.text;
    EXPECT_EQ(times->total, *c.total) << c.text;
    EXPECT_EQ(times->processors, c.processors) << c.text;
  }
}

TEST(CpuLoad, IdleProcessorsBetweenTwoReadings) {
  struct Case {
    std::string_view before, after;
    std::vector<unsigned> cpus;
    std::optional<double> idle;
  };
  // cpu0 busy throughout, cpu1 idle throughout.
  constexpr std::string_view kBefore = "cpu0 100 0 0 100\ncpu1 0 0 0 200\n";
  constexpr std::string_view kAfter = "cpu0 200 0 0 100\ncpu1 0 0 0 300\n";
  const Case cases[] = {
      {kBefore, kAfter, {0}, 0.0},
      {kBefore, kAfter, {1}, 1.0},
      {kBefore, kAfter, {0, 1}, 1.0},
      {kBefore, kBefore, {0, 1}, std::nullopt},               // the counters did not move
      {kAfter, kBefore, {0, 1}, std::nullopt},                // nor do they run backwards
      {kBefore, "cpu0 200 0 0 100\n", {0, 1}, std::nullopt},  // cpu1 went away between the two
      {kBefore, kAfter, {}, std::nullopt},
      {"", kAfter, {0}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(idle_between(c.before, c.after, c.cpus), c.idle) << c.before << "→" << c.after;
  }
}

TEST(CpuLoad, TheProcessorsOfTheAffinityAreTheOnesMeasured) {
  const std::vector<unsigned> usable = usable_processors();
  ASSERT_FALSE(usable.empty());
  EXPECT_TRUE(std::is_sorted(usable.begin(), usable.end()));
  const std::optional<CpuTimes> counters = cpu_times(usable);
  if (!counters) GTEST_SKIP() << "no processor counters on this platform";
  EXPECT_EQ(counters->processors, usable.size()) << "each usable processor has a line of its own";
  EXPECT_FALSE(idle_processors(std::vector<unsigned>{}, std::chrono::milliseconds(1)));

  // A thread pinned to one of them sees that one only, and while a busy loop
  // holds that processor it is never idle, however idle the others are: a
  // count over every processor, or over the summary line, would find them.
  const std::span<const unsigned> last = std::span(usable).last(1);
  std::atomic<bool> spin = true;
  std::thread busy;
  testing::on_pinned_thread(last, [&] { busy = std::thread([&] { while (spin.load(std::memory_order_relaxed)) {} }); });
  std::vector<unsigned> pinned_sees;
  std::optional<double> idle;
  testing::on_pinned_thread(last, [&] {
    pinned_sees = usable_processors();
    idle = idle_processors(pinned_sees, std::chrono::milliseconds(200));
  });
  spin = false;
  busy.join();
  EXPECT_EQ(pinned_sees, std::vector<unsigned>{usable.back()});
  if (!idle) GTEST_SKIP() << "the counters did not move";
  EXPECT_LT(*idle, 0.5) << "the busy processor counted as idle";
}

}  // namespace
}  // namespace trovik::platform
