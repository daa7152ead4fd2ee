#pragma once
// The demo herd: four pretend agents that let the whole system run without a
// multiplexer. One asks a question, an agent that gets a key or a prompt works
// for four seconds and finishes, and after 16 s a second question comes up
// unless the demo runs quiet.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/herd/herd.h"

namespace trovik {

// One scheduled change of a demo agent.
struct DemoEvent {
  std::string pane_id;
  double due = 0.0;  // UI clock: applies in the first tick whose now is at least this
  AgentStatus status = AgentStatus::done;
  std::optional<std::string> summary;  // absent leaves the summary as it is

  friend bool operator==(const DemoEvent&, const DemoEvent&) = default;
};

// The demo's script; the application holds it only in demo mode.
struct DemoScript {
  std::vector<DemoEvent> events;  // in the order they were added
  bool quiet = false;             // "--quiet": the timed question is never posted
  bool posted = false;            // the timed question's moment has come
};

// A demo agent: every other field as for a new agent, since = now.
[[nodiscard]] Agent demo_agent(std::string_view pane_id, std::string_view workspace_id, std::string_view kind,
                               std::string_view display_name, std::string_view folder, AgentStatus status,
                               std::optional<std::string_view> summary, double now);
// A shared turn list made from (role, text) pairs, the texts as they stand.
[[nodiscard]] TurnList demo_turns(std::span<const std::pair<TurnRole, std::string_view>> table);

[[nodiscard]] Herd demo_herd(double now);
// Once a frame: applies the events that are due, then the timed question.
void demo_tick(DemoScript& script, Herd& herd, double now);
// A demo agent's answer to a key or a prompt.
void demo_respond(DemoScript& script, Herd& herd, std::string_view pane_id, double now);

}  // namespace trovik
