#pragma once
// The order in which every view lists agents, the agents that need the user,
// and the front agent that keys and voice act on when none is named.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/herd/herd.h"

namespace trovik {

[[nodiscard]] std::vector<std::size_t> attention_order(const Herd& herd);
// Blocked agents, and done agents not seen, in attention order.
[[nodiscard]] std::vector<std::reference_wrapper<const Agent>> needing_agents(const Herd& herd);
[[nodiscard]] bool needs_user(const Agent& agent);
[[nodiscard]] std::optional<std::string> front_agent(const Herd& herd);

}  // namespace trovik
