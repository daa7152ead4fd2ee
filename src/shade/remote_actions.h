#pragma once
// What phones and the relay ask of the herd: a relay command read into an
// action, and a frame's actions carried out after their checks. An action
// that fails its check is dropped without a note.

#include <optional>
#include <span>

#include "core/base/json.h"
#include "src/remote/phone_action.h"
#include "src/shade/app.h"

namespace trovik {

// A relay command (a JSON object) as an action; nothing for another value, an
// unknown "type" or a "close" without "confirm": true.
[[nodiscard]] std::optional<PhoneAction> relay_command_action(const Json& command);

void carry_out_action(ShadeApp& app, const PhoneAction& action, double now);
// In order.
void carry_out_actions(ShadeApp& app, std::span<const PhoneAction> actions, double now);

}  // namespace trovik
