#pragma once
// The link thread's body. Internal to the link: start_link makes the task.

#include <filesystem>
#include <memory>
#include <string>

#include "src/base/channel.h"
#include "src/base/wake.h"
#include "src/link/link_messages.h"
#include "src/link/link_pair.h"
#include "src/link/link_shared.h"
#include "src/link/link_timings.h"
#include "src/link/replay_guard.h"

namespace trovik {

struct LinkTask {
  Sender<LinkUpdate> updates;
  WakeUi wake;
  std::string relay;
  LinkPair pair;
  std::shared_ptr<detail::LinkShared> shared;
  Receiver<LinkCommand> commands;
  LinkTimings timings;
  // Where the replay guard is kept between runs; empty keeps it in memory.
  std::filesystem::path replay_file;
  ReplayHistory history = ReplayHistory::fresh;
};

// Runs the session loop on a single-threaded event loop until the handle is
// dropped. When the event loop cannot be built the thread just ends.
void run_link(LinkTask task);

}  // namespace trovik
