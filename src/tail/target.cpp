/*
 * Turns the herd into tail targets, one per agent that reports an agent and a working folder and
 * whose transcript kind is not other; each target records whether its kind and trimmed folder are
 * unique among those.
 */
#include "src/tail/target.h"

namespace trovik {

std::string_view trimmed_folder(std::string_view cwd) {
  while (!cwd.empty() && cwd.back() == '/') cwd.remove_suffix(1);
  return cwd;
}

namespace {

struct Followable {
  TranscriptKind kind;
  std::string_view folder;  // trimmed
};

std::optional<Followable> followable(const Agent& agent) {
  if (!agent.agent || !agent.cwd) return std::nullopt;
  const TranscriptKind kind = transcript_kind(*agent.agent);
  if (kind == TranscriptKind::other) return std::nullopt;
  return Followable{kind, trimmed_folder(*agent.cwd)};
}

}  // namespace

std::vector<TailTarget> tail_targets(const Herd& herd) {
  std::vector<std::optional<Followable>> keys;
  keys.reserve(herd.agents.size());
  for (const Agent& agent : herd.agents) keys.push_back(followable(agent));

  std::vector<TailTarget> targets;
  for (std::size_t i = 0; i < herd.agents.size(); ++i) {
    if (!keys[i]) continue;
    // The count includes the agent itself, so sole means exactly one match; e.g. two Codex agents
    // in "/p" and "/p/" are both not sole.
    std::size_t same = 0;
    for (const auto& other : keys) {
      if (other && other->kind == keys[i]->kind && other->folder == keys[i]->folder) ++same;
    }
    const Agent& agent = herd.agents[i];
    targets.push_back(TailTarget{agent.agent_session, agent.pane_id, *agent.cwd, keys[i]->kind, same == 1});
  }
  return targets;
}

}  // namespace trovik
