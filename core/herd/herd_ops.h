#pragma once
// The operations that change a herd: multiplexer panes, agent lists,
// snapshots, events, screens, turns. None fails; bad JSON changes nothing.

#include <cstdint>
#include <string_view>

#include "core/base/json.h"
#include "core/herd/herd.h"

namespace trovik {

// One pane as the multiplexer describes it: the agent is added, or its
// fields are brought up to date.
void upsert_pane(Herd& herd, const Json& pane, double now);
// A whole agent list: agents not in it leave the herd (and the front pane
// with them), the others are added or updated in the list's order.
void sync_agents(Herd& herd, const Json& list, double now);
// Workspaces, agents and the multiplexer's version from a snapshot.
void apply_snapshot(Herd& herd, const Json& snapshot, double now);
// A pane or workspace event: closed, renamed, status changed.
void apply_event(Herd& herd, const Json& event, double now);
// A status word from the multiplexer. A new status restarts the agent's time
// and, unless it is done, makes it unseen. Whether the status changed.
bool set_agent_status(Herd& herd, std::string_view pane_id, std::string_view word, double now);
// A fresh screen read: its last `n` lines (kScreenLinesKept) and revision.
void set_agent_screen(Herd& herd, std::string_view pane_id, std::string_view text, std::uint64_t revision,
                      std::size_t n);
void remove_agent(Herd& herd, std::string_view pane_id);
// A new revision only when the state differs.
void set_tavro_state(Herd& herd, TavroState state);
// The user has looked at the agent: a done agent stops asking for attention.
void mark_agent_seen(Herd& herd, std::string_view pane_id);
// The conversation from the agent's transcript; none reads as an empty list.
void set_agent_turns(Herd& herd, std::string_view pane_id, TurnList turns);
// The agent in that pane; none when the herd has no such agent.
[[nodiscard]] Agent* find_agent(Herd& herd, std::string_view pane_id);
[[nodiscard]] const Agent* find_agent(const Herd& herd, std::string_view pane_id);

}  // namespace trovik
