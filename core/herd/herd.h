#pragma once
// The herd: the system's model of the coding agents in the multiplexer's
// panes. Plain data owned by the main thread; the operations that change it
// live in herd_ops.h.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/herd/turn.h"

namespace trovik {

// Declaration order is the order of attention.
enum class AgentStatus : std::uint8_t { blocked, done, working, idle, unknown };

// The status word rule: the four words byte for byte, anything else unknown.
[[nodiscard]] AgentStatus status_from_word(std::string_view word);
// The multiplexer's word for a status ("blocked", …, "unknown").
[[nodiscard]] std::string_view status_name(AgentStatus status);

struct TavroState {
  enum class Kind : std::uint8_t { demo, connecting, up, down };
  Kind kind = Kind::connecting;
  std::string text;  // the version when up, the message when down

  [[nodiscard]] static TavroState demo() { return {Kind::demo, {}}; }
  [[nodiscard]] static TavroState connecting() { return {Kind::connecting, {}}; }
  [[nodiscard]] static TavroState up(std::string version) { return {Kind::up, std::move(version)}; }
  [[nodiscard]] static TavroState down(std::string message) { return {Kind::down, std::move(message)}; }

  friend bool operator==(const TavroState&, const TavroState&) = default;
};

struct Workspace {
  std::string label;
  std::uint64_t number = 0;

  friend bool operator==(const Workspace&, const Workspace&) = default;
};

struct AgentSession {
  enum class Kind : std::uint8_t { path, id };
  Kind kind = Kind::id;
  std::string value;  // never empty

  friend bool operator==(const AgentSession&, const AgentSession&) = default;
};

struct Agent {
  std::string pane_id;       // never empty
  std::string workspace_id;  // empty when never reported
  std::optional<std::string> name;
  std::optional<std::string> agent;          // the kind, such as "claude"
  std::optional<std::string> display_agent;  // such as "Claude Code"
  std::optional<std::string> title;
  std::optional<std::string> cwd;
  std::optional<std::string> summary;
  std::vector<std::string> screen;  // the last screen lines, oldest first
  std::optional<AgentSession> agent_session;
  TurnList turns = make_turn_list();
  std::optional<std::uint64_t> completion_seq;
  double since = 0.0;  // UI clock: the last status change
  std::uint64_t screen_revision = 0;
  bool seen = false;
  AgentStatus status = AgentStatus::unknown;
};

// A revision no herd ever had before: every herd is made with one and takes
// a new one at each change (herd_changed), so whatever was derived from a herd
// at a revision still holds while the herd keeps it.
[[nodiscard]] std::uint64_t fresh_herd_revision();

struct Herd {
  std::vector<Agent> agents;  // in the order the multiplexer first reported them
  std::map<std::string, Workspace, std::less<>> workspaces;
  TavroState state;
  std::optional<std::string> front;   // the pane the user picked last
  std::optional<std::string> notice;  // the bar's short note; its deadline is the app's
  std::uint64_t revision = fresh_herd_revision();
};

// Every change to a herd ends with this: the agents, their screens and turns,
// the workspaces, the state, the front pane or the notice.
inline void herd_changed(Herd& herd) { herd.revision = fresh_herd_revision(); }

}  // namespace trovik
