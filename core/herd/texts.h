#pragma once
// The words in which the bar, the notes, the inbox and voice speak of agents
// and of the herd.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/herd/herd.h"

namespace trovik {

struct StatusTally {
  std::uint64_t needs = 0, done = 0, working = 0, idle = 0, unknown = 0;
};

// "needs you", "done", "working", "idle", "unknown".
[[nodiscard]] std::string_view status_word(AgentStatus status);
[[nodiscard]] std::string agent_label(const Agent& agent);
[[nodiscard]] std::string agent_folder(const Agent& agent);
[[nodiscard]] std::string describe_agent(const Agent& agent);
[[nodiscard]] std::optional<std::string> latest_text(const Agent& agent);
[[nodiscard]] std::string status_line(const Herd& herd);
[[nodiscard]] std::string tally_text(const StatusTally& tally);
[[nodiscard]] std::string connection_label(const TavroState& state);
[[nodiscard]] std::optional<std::string> last_assistant_text(const std::vector<Turn>& turns);
[[nodiscard]] std::vector<Turn> turns_within_budget(const std::vector<Turn>& turns, std::size_t count,
                                                    std::size_t budget);

// What the bar shows of the herd every frame, derived only when the herd's
// revision moved: reading the questions off the screens again each frame was
// most of an idle bar's work.
struct HerdTexts {
  std::uint64_t revision = 0;      // of the herd derived from; no herd has 0
  std::vector<std::size_t> order;  // attention_order
  std::string status_line;
};
// Derives the texts again when the herd changed since the last call.
void refresh_herd_texts(HerdTexts& texts, const Herd& herd);
[[nodiscard]] HerdTexts herd_texts(const Herd& herd);

}  // namespace trovik
