#pragma once
// The inbox: the one document phones (and the relay) see. For every agent in
// attention order what it is doing, what it asks, the answer waiting in its
// undo window and what was said lately; with the folders and kinds a phone may
// start agents with, the multiplexer connection, the phone theme and the
// latest note for phones. Built from explicit inputs, so it depends on
// nothing but them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/herd/herd.h"
#include "core/herd/screen.h"

namespace trovik {

inline constexpr std::size_t kInboxScreenLines = 40;
inline constexpr std::size_t kInboxScreenLineChars = 300;
inline constexpr std::size_t kInboxLabelChars = 80;
inline constexpr std::size_t kInboxTurns = 30;
inline constexpr std::size_t kInboxTurnChars = 3000;
inline constexpr std::size_t kInboxTextBudget = 120000;  // conversation bytes over the herd

// An answer in its undo window, as the inbox shows it.
struct InboxPendingAnswer {
  std::string pane;
  std::string key;
  std::string label;  // the chosen option's label, empty when the key matches none
  double due = 0;
};

// The note addressed to phones.
struct InboxNote {
  std::uint64_t id = 0;
  std::string text;
  double until = 0;  // expiry
};

struct InboxInputs {
  const Herd& herd;
  std::span<const InboxPendingAnswer> pending;
  const std::optional<InboxNote>& note;
  const Json& theme;                        // the phone theme object, copied unchanged
  std::span<const std::string> folders;     // the folders a phone may start agents in
  std::span<const std::string> kinds;       // the kinds a phone may start
  double now = 0;                           // the clock of `since`, `due` and `until`
};

struct InboxPending {
  std::string key;
  std::string label;
  std::uint64_t left_ms = 0;
};

struct InboxAgent {
  std::string ask;
  std::vector<Choice> choices;
  std::string label;
  bool needs = false;
  std::string pane;
  std::optional<InboxPending> pending;
  std::string project;
  std::vector<std::string> screen;
  std::uint64_t since_secs = 0;
  AgentStatus state = AgentStatus::unknown;
  std::string summary;
  std::vector<Turn> turns;

  [[nodiscard]] Json to_json() const;
};

struct InboxState {
  std::vector<InboxAgent> agents;
  std::vector<std::string> folders;
  std::vector<std::string> kinds;
  std::optional<InboxNote> last_note;  // only while it lives
  std::string link;
  bool link_live = false;
  Json skin = Json::object();
  std::string tally;

  [[nodiscard]] Json to_json() const;
};

// The conversation bytes each agent gets: 120000 spread over the herd,
// between 2000 and 12000.
[[nodiscard]] std::size_t inbox_turn_budget(std::size_t agents);

[[nodiscard]] InboxState inbox_state(const InboxInputs& in);
// The document as JSON, keys sorted; dump it compact with dump_json.
[[nodiscard]] Json inbox_state_json(const InboxInputs& in);

}  // namespace trovik
