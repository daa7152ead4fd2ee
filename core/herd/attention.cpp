/*
 * Ranks agents for attention: first by status in enum declaration order, then unseen before seen
 * among done agents, then by since, oldest first. attention_order sorts indices with a stable
 * sort, so ties keep the herd's order. needing_agents and front_agent filter that order through
 * needs_user.
 */
#include "core/herd/attention.h"

#include <algorithm>
#include <numeric>

namespace trovik {

namespace {

// Among done agents the unseen come first; for other statuses seen never decides.
int seen_rank(const Agent& a) { return a.status == AgentStatus::done && a.seen ? 1 : 0; }

bool attends_before(const Agent& a, const Agent& b) {
  if (a.status != b.status) return a.status < b.status;
  if (seen_rank(a) != seen_rank(b)) return seen_rank(a) < seen_rank(b);
  // A smaller since means longer in this status: an agent blocked at 100 comes before one blocked
  // at 200.
  return a.since < b.since;
}

}  // namespace

std::vector<std::size_t> attention_order(const Herd& herd) {
  std::vector<std::size_t> order(herd.agents.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (order.size() < 2) return order;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return attends_before(herd.agents[x], herd.agents[y]);
  });
  return order;
}

bool needs_user(const Agent& agent) {
  return agent.status == AgentStatus::blocked || (agent.status == AgentStatus::done && !agent.seen);
}

std::vector<std::reference_wrapper<const Agent>> needing_agents(const Herd& herd) {
  std::vector<std::reference_wrapper<const Agent>> out;
  for (const std::size_t i : attention_order(herd)) {
    if (needs_user(herd.agents[i])) out.emplace_back(herd.agents[i]);
  }
  return out;
}

// A front pane that still names an agent wins. Otherwise the first agent needing the user wins,
// then the first in attention order; nullopt comes only for an empty herd.
std::optional<std::string> front_agent(const Herd& herd) {
  if (herd.front) {
    for (const Agent& a : herd.agents) {
      if (a.pane_id == *herd.front) return herd.front;
    }
  }
  const std::vector<std::size_t> order = attention_order(herd);
  if (order.empty()) return std::nullopt;
  for (const std::size_t i : order) {
    if (needs_user(herd.agents[i])) return herd.agents[i].pane_id;
  }
  return herd.agents[order.front()].pane_id;
}

}  // namespace trovik
