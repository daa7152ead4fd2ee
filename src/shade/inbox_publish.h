#pragma once
// Publishing the inbox to whoever reads it: built at most four times a
// second while a phone server or a relay link runs, and handed to the relay
// through its throttle.

#include <cstddef>
#include <string>

#include "core/base/json.h"

namespace trovik {

struct ShadeApp;

inline constexpr double kInboxEvery = 0.25;

// The inbox text last built, and when it was built.
struct InboxSent {
  std::string text;
  double at = -1e300;
};

// Blocked agents, and done agents not yet seen, as counted last frame.
struct NotifyCounts {
  std::size_t blocked = 0;
  std::size_t done = 0;
  bool operator==(const NotifyCounts&) const = default;
};

// The inbox document of the application at `now`.
[[nodiscard]] Json build_inbox(const ShadeApp& app, double now);

// Builds the inbox when its time has come and hands it on.
void publish_inbox(ShadeApp& app, double now);

}  // namespace trovik
