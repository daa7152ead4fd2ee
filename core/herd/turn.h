#pragma once
// One conversation turn read from an agent's transcript.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trovik {

enum class TurnRole { user, assistant, tool };

[[nodiscard]] constexpr std::string_view turn_role_name(TurnRole role) {
  switch (role) {
    case TurnRole::user: return "user";
    case TurnRole::assistant: return "assistant";
    case TurnRole::tool: return "tool";
  }
  return "tool";
}

struct Turn {
  std::string text;  // trimmed, never empty, at most 4000 characters and "…"
  TurnRole role = TurnRole::user;

  friend bool operator==(const Turn&, const Turn&) = default;
};

// Turn lists are shared read-only between the herd, the bar and the inbox. A
// holder that adds turns copies the list first and replaces its pointer.
using TurnList = std::shared_ptr<const std::vector<Turn>>;

[[nodiscard]] inline TurnList make_turn_list(std::vector<Turn> turns = {}) {
  return std::make_shared<const std::vector<Turn>>(std::move(turns));
}

}  // namespace trovik
