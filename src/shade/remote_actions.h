#pragma once
// What phones and the relay ask of the herd: a relay command read into an
// action, an action checked against the herd, and a frame's actions carried
// out. An action that fails its check is dropped without a note.

#include <optional>
#include <span>

#include "core/base/json.h"
#include "core/herd/herd.h"
#include "src/remote/phone_action.h"
#include "src/shade/agent_action.h"

namespace trovik {

// A relay command (a JSON object) as an action; nothing for another value, an
// unknown "type" or a "close" without "confirm": true.
[[nodiscard]] std::optional<PhoneAction> relay_command_action(const Json& command);

// The phone's action as the command it stands for, when it passes its
// checks against the herd (known pane, answer key, ask, text length, a
// working agent to stop, a valid start).
[[nodiscard]] std::optional<AgentAction> checked_phone_action(const Herd& herd, const PhoneAction& action);

void carry_out_action(ShadeApp& app, const PhoneAction& action, double now);
// In order.
void carry_out_actions(ShadeApp& app, std::span<const PhoneAction> actions, double now);

}  // namespace trovik
