#pragma once
// Starting the multiplexer worker, the event subscriber and the transcript
// tailer, at start-up or when the multiplexer first answers a probe.

#include "src/shade/app.h"

namespace trovik {

// True when something listens at the socket path; the connection is closed
// at once.
[[nodiscard]] bool probe_tavro(const std::filesystem::path& socket_path);

// Fresh channels and threads; the old ends, if any, are dropped. False when
// the system refused a thread: then no feed runs and no channel end is kept.
[[nodiscard]] bool start_feeds(ShadeApp& app, const WakeUi& wake_ui);

}  // namespace trovik
