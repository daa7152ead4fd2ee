#pragma once
// The agents whose transcripts the tail thread follows, and what it sends back.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/herd/herd.h"
#include "core/herd/turn.h"
#include "core/transcript/transcript.h"

namespace trovik {

// One agent whose transcript is followed. Equal when all five fields are.
struct TailTarget {
  std::optional<AgentSession> session;  // a path or an id, as the multiplexer reports it
  std::string pane_id;                  // the key of the tail thread's state
  std::string cwd;                      // as reported, not trimmed
  TranscriptKind kind = TranscriptKind::claude;  // claude or codex, never other
  bool sole = false;  // no other agent has this kind and this trimmed folder

  friend bool operator==(const TailTarget&, const TailTarget&) = default;
};

// The whole list to follow, in herd order; each request replaces the last.
using TailRequest = std::vector<TailTarget>;

// An agent's complete current turn list (at most 200, oldest first), not only
// the new turns. The list is shared and never changed after it is sent.
struct TailUpdate {
  std::string pane_id;
  TurnList turns;
};

// The folder text with every trailing "/" removed.
[[nodiscard]] std::string_view trimmed_folder(std::string_view cwd);

// The targets for the Claude Code and Codex agents of the herd, in herd order.
[[nodiscard]] std::vector<TailTarget> tail_targets(const Herd& herd);

}  // namespace trovik
