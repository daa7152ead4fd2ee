#pragma once
// The multiplexer worker: the one thread that talks to the multiplexer for
// the main thread. It keeps the connection state, takes a snapshot after
// every (re)connection, polls the agent list, the integrations and the
// watched screens, and carries out the main thread's requests.

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "src/base/wake.h"
#include "src/tavro/messages.h"
#include "src/tavro/options.h"
#include "src/tavro/shared.h"

namespace trovik {

// The worker's loop. It reconnects by itself and ends only when a stop is
// requested or every sending end of the request queue is gone.
void run_tavro_worker(std::filesystem::path socket_path, TavroRequestReceiver requests, TavroUpdateSender updates,
                      TavroSharedPtr shared, WakeUi wake_ui, TavroOptions options = {}, std::stop_token stop = {});

// The ping back-off after `delay`: × factor, at most the cap.
[[nodiscard]] double next_ping_backoff(double delay, const TavroTimings& timings);

// The "[tavro] watch" trace's list: ["a", "b"].
[[nodiscard]] std::string watch_list_text(const std::vector<std::string>& panes);

}  // namespace trovik
