#pragma once
// Shared by the transcript tests: turns by role, and a table row of a line
// and the turns it gives.

#include <string>
#include <string_view>
#include <vector>

#include "core/herd/turn.h"

namespace trovik::testing {

inline Turn user(std::string text) { return {std::move(text), TurnRole::user}; }
inline Turn assistant(std::string text) { return {std::move(text), TurnRole::assistant}; }
inline Turn tool(std::string text) { return {std::move(text), TurnRole::tool}; }

struct LineCase {
  std::string_view name;
  std::string line;
  std::vector<Turn> turns;
};

}  // namespace trovik::testing
