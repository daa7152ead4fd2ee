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

// How many agents are in each status; the panel's footer and the inbox show it.
struct StatusTally {
  std::uint64_t needs = 0, done = 0, working = 0, idle = 0, unknown = 0;
};

[[nodiscard]] StatusTally status_tally(const Herd& herd);

// "needs you", "done", "working", "idle", "unknown".
[[nodiscard]] std::string_view status_word(AgentStatus status);
// The agent's name in capitals: its name, else its kind, else the pane id.
[[nodiscard]] std::string agent_label(const Agent& agent);
// The last part of the agent's working folder; empty without one.
[[nodiscard]] std::string agent_folder(const Agent& agent);
// "LABEL status · what it is doing or asking", one agent of the status line.
[[nodiscard]] std::string describe_agent(const Agent& agent);
// What a card shows under the name: the last answer of a done or idle agent,
// else the multiplexer's summary.
[[nodiscard]] std::optional<std::string> latest_text(const Agent& agent);
// The bar's one line: connection trouble, the notice, then the first agents
// in attention order, joined by the line separator.
[[nodiscard]] std::string status_line(const Herd& herd);
// "1 needs you · 2 done", the counts that are not zero; "no agents" for none.
[[nodiscard]] std::string tally_text(const StatusTally& tally);
// The multiplexer connection as the bar names it ("tavro 1.2", "tavro down: …").
[[nodiscard]] std::string connection_label(const TavroState& state);
// The last assistant turn's lines joined by spaces, cut for a card.
[[nodiscard]] std::optional<std::string> last_assistant_text(const std::vector<Turn>& turns);
// The last `count` turns, oldest first, whose texts fit `budget` bytes
// together; a long turn is cut so that one cannot take the whole budget.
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
