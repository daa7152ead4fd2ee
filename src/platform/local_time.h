#pragma once
// Wall-clock times as a person at this machine reads them.

#include <cstdint>
#include <string>

namespace trovik::platform {

// "HH:MM:SS" in the local time zone for a time in Unix milliseconds, rounded
// up to the whole second, so that "after" it is never early. "--:--:--" when
// the time zone cannot say.
[[nodiscard]] std::string local_clock_text(std::uint64_t unix_ms);

}  // namespace trovik::platform
