#pragma once
// The operations that change a herd: multiplexer panes, agent lists,
// snapshots, events, screens, turns. None fails; bad JSON changes nothing.

#include <cstdint>
#include <string_view>

#include "core/base/json.h"
#include "core/herd/herd.h"

namespace trovik {

void upsert_pane(Herd& herd, const Json& pane, double now);
void sync_agents(Herd& herd, const Json& list, double now);
void apply_snapshot(Herd& herd, const Json& snapshot, double now);
void apply_event(Herd& herd, const Json& event, double now);
// Whether the status changed.
bool set_agent_status(Herd& herd, std::string_view pane_id, std::string_view word, double now);
void set_agent_screen(Herd& herd, std::string_view pane_id, std::string_view text, std::uint64_t revision,
                      std::size_t n);
void remove_agent(Herd& herd, std::string_view pane_id);
// A new revision only when the state differs.
void set_tavro_state(Herd& herd, TavroState state);
void mark_agent_seen(Herd& herd, std::string_view pane_id);
void set_agent_turns(Herd& herd, std::string_view pane_id, TurnList turns);
[[nodiscard]] Agent* find_agent(Herd& herd, std::string_view pane_id);
[[nodiscard]] const Agent* find_agent(const Herd& herd, std::string_view pane_id);

}  // namespace trovik
