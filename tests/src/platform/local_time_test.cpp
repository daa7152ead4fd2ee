// Wall-clock times as a person reads them: the local zone, whole seconds,
// never early.

#include "src/platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace trovik::platform {
namespace {

// The time zone for one test alone; the one before is put back after it.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    set(zone);
  }
  ~ScopedZone() { set(old_ ? old_->c_str() : nullptr); }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

  static void set(const char* zone) {
    if (zone) {
      ::setenv("TZ", zone, 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

constexpr std::uint64_t kNow = 1'700'000'000'000;  // 22:13:20 UTC

TEST(LocalTime, ClockTextsAreLocalWholeSecondsRoundedUp) {
  struct Case {
    const char* zone;
    std::uint64_t unix_ms;
    const char* text;
  };
  const Case cases[] = {
      {"UTC", kNow, "22:13:20"},
      {"UTC", kNow + 1, "22:13:21"},
      {"UTC", kNow + 999, "22:13:21"},
      {"UTC", kNow + 1000, "22:13:21"},
      {"UTC", kNow + 2 * 3600 * 1000 + 40 * 1000, "00:14:00"},
      {"UTC", 0, "00:00:00"},
      {"UTC-2", kNow, "00:13:20"},  // two hours east
      {"UTC+5", kNow + 1, "17:13:21"},
  };
  for (const Case& c : cases) {
    const ScopedZone zone(c.zone);
    EXPECT_EQ(local_clock_text(c.unix_ms), c.text) << c.zone << " " << c.unix_ms;
  }
}

}  // namespace
}  // namespace trovik::platform
