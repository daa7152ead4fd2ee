#pragma once
// Starts and closes: what the bar remembers of the agents it started (for
// their names, the folders a phone may use and the spacing of phone starts)
// and the close button armed on a card.

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovik {

struct CloseArmed {
  std::string pane;
  double deadline = 0;
};

struct Starts {
  std::vector<std::pair<std::string, double>> recent;  // (agent name, start time)
  std::vector<std::string> folders;                    // folders the bar started agents in
  double last_phone_start = -std::numeric_limits<double>::infinity();
  std::optional<CloseArmed> close_armed;
};

}  // namespace trovik
