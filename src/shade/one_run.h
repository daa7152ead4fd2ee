#pragma once
// One trovik per folder it writes. The configuration folder: shade.json is
// saved whole, so a second run would save over the first one's changes. The
// state folder: each run would load the relay's replay record for itself and
// carry a replayed command out twice.

#include <expected>
#include <string>
#include <vector>

#include "src/platform/instance_lock.h"

namespace trovik {

struct OneRun {
  platform::InstanceLocks locks;
  // Folders in which no lock file can be made, as texts to tell. The run goes
  // on without their locks, as it goes on when it cannot save there: no other
  // run can lock them either.
  std::vector<std::string> troubles;
};

// Locks the configuration folder, then the state folder. Refused with
// "trovik already runs (pid N) · {folder}" while another run holds either,
// and with what to do when a lock file is there but cannot be locked.
[[nodiscard]] std::expected<OneRun, std::string> hold_one_run();

}  // namespace trovik
