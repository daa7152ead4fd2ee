#pragma once
// Fitting an inbox under the relay's message limit: conversations of agents
// that do not need the user go first, then the screens of agents that are not
// blocked, and only then the conversations of agents that need the user.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace trovik {

// The largest sealed "state" message the relay takes.
inline constexpr std::size_t kMaxStateMessage = 204'800;

// Keeps the newest half (rounded down) of an agent object's "turns" array;
// anything else is left alone.
void halve_turns(Json& agent);

// The inbox text, shrunk pass by pass until its sealed "state" message is at
// most `max_sealed` bytes; none when it is not an inbox with agents or cannot
// be made small enough. A text that already fits is given back unchanged.
[[nodiscard]] std::optional<std::string> shrink_state(std::string_view text,
                                                      std::size_t max_sealed = kMaxStateMessage);

}  // namespace trovik
