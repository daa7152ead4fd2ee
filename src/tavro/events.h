#pragma once
// The event subscriber: a thread that keeps one connection to the
// multiplexer open, subscribes to pane and workspace events and to the status
// changes of the agents the worker last listed, and hands each event to the
// main thread as it arrives. It subscribes again on a fresh connection when
// the pane list changes, the subscription is refused or not acknowledged, or
// the connection fails.

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "src/base/wake.h"
#include "src/tavro/messages.h"
#include "src/tavro/options.h"
#include "src/tavro/shared.h"

namespace trovik {

// The events.subscribe params: the 11 fixed event types, then one
// pane.agent_status_changed per pane, in order.
[[nodiscard]] Json subscription_params(const std::vector<std::string>& panes);

// The subscriber's loop; it ends only when a stop is requested.
void run_tavro_events(std::filesystem::path socket_path, TavroUpdateSender updates, TavroSharedPtr shared,
                      WakeUi wake_ui, TavroOptions options = {}, std::stop_token stop = {});

}  // namespace trovik
