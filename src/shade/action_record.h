#pragma once
// How an action from a phone or from the relay enters the developer log:
// {"cmd": ..., and the action's own members}, long texts as summaries.

#include "core/base/json.h"
#include "src/remote/phone_action.h"

namespace trovik {

[[nodiscard]] Json action_record(const PhoneAction& action);

}  // namespace trovik
