#pragma once
// The set-up probe: whether tavro answers at the socket path and, when it
// does not, whether it is simply not running or something is wrong that
// starting it would not mend (a path too long for a socket address, a socket
// served by another user), which the bar then names.

#include <filesystem>
#include <string>

#include "src/platform/io_error.h"

namespace trovik {

enum class ProbeOutcome { running, not_running, unusable };

struct TavroProbe {
  ProbeOutcome outcome = ProbeOutcome::not_running;
  std::string problem;  // when unusable: what is wrong, for the down state

  friend bool operator==(const TavroProbe&, const TavroProbe&) = default;
};

// Opens the endpoint and closes it at once.
[[nodiscard]] TavroProbe probe_tavro_socket(const std::filesystem::path& socket_path);

// How a failed open reads: nothing there or nobody listening is "not
// running"; anything else is unusable, with its text.
[[nodiscard]] TavroProbe probe_failure(const platform::IoError& error);

}  // namespace trovik
