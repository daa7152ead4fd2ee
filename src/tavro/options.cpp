/*
 * The interruptible sleep of the multiplexer threads, which options may replace.
 */
#include "src/tavro/options.h"

#include <condition_variable>
#include <mutex>

namespace trovik {

bool tavro_pause(std::stop_token stop, double secs) {
  if (stop.stop_requested()) return false;
  if (secs <= 0) return true;
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  (void)woken.wait_for(lock, stop, std::chrono::duration<double>(secs), [] { return false; });
  return !stop.stop_requested();
}

bool pause_with(const TavroOptions& options, std::stop_token stop, double secs) {
  if (options.pause) return options.pause(std::move(stop), secs);
  return tavro_pause(std::move(stop), secs);
}

}  // namespace trovik
