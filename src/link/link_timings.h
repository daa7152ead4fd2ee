#pragma once
// The link's times and sizes. Tests shorten the times; the program uses the
// defaults.

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "src/link/shrink.h"

namespace trovik {

using Seconds = std::chrono::duration<double>;

struct LinkTimings {
  // Name resolution, TCP, TLS and the WebSocket handshake together.
  Seconds connect_timeout{20.0};
  // The wait after a failed attempt starts here and grows by `growth` per
  // failure up to `max_wait`.
  Seconds first_wait{1.0};
  double growth = 1.7;
  Seconds max_wait{20.0};
  // Pings go out every period; a session silent for longer than the limit
  // is dropped at the next ping tick.
  Seconds ping_period{25.0};
  Seconds silence_limit{70.0};
  Seconds reconnect_pause{1.0};
  // Notifications older than this when the link gets through are dropped
  // rather than sent in a burst.
  Seconds notify_max_age{60.0};
  // A write that takes longer drops the session.
  Seconds write_timeout{20.0};
  // A phone's command is small (under 40 KB sealed, with a 4,000-character
  // prompt); a larger frame drops the session. The cap also bounds what a
  // relay can make the link hold.
  std::size_t max_frame = std::size_t{256} << 10;
  std::size_t max_state = kMaxStateMessage;
};

// The wait after the next failure.
[[nodiscard]] inline Seconds next_delay(Seconds delay, const LinkTimings& t) {
  return std::min(delay * t.growth, t.max_wait);
}

}  // namespace trovik
