/*
 * Turns the herd into the panel's display rows, one per agent in attention order, then works out
 * each card's area and total heights from a row alone. build_card_rows copies each agent's label,
 * folder, screen and latest text, gives blocked agents their screen's choices, attaches the
 * pending answer aimed at the pane if any, and marks a row open when the agent needs the user or
 * is the front agent. card_areas and card_height read nothing but the row.
 */
#include "src/shade/ui/card_rows.h"

#include <algorithm>

#include "core/herd/attention.h"
#include "core/herd/texts.h"

namespace trovik {

std::vector<CardRow> build_card_rows(const Herd& herd, std::span<const PendingAnswer> pending,
                                     const std::optional<std::string>& tall_pane, double now) {
  const std::optional<std::string> front = front_agent(herd);
  const std::vector<std::size_t> order = attention_order(herd);
  std::vector<CardRow> rows;
  rows.reserve(order.size());
  for (std::size_t index : order) {
    const Agent& agent = herd.agents[index];
    CardRow row;
    row.pane = agent.pane_id;
    row.label = agent_label(agent);
    row.folder = agent_folder(agent);
    if (auto ws = herd.workspaces.find(agent.workspace_id); ws != herd.workspaces.end()) row.workspace = ws->second.label;
    row.screen = agent.screen;
    row.text = latest_text(agent).value_or("");
    if (agent.status == AgentStatus::blocked) row.choices = screen_question(agent.screen).choices;
    const auto waiting = std::ranges::find(pending, agent.pane_id, &PendingAnswer::pane);
    // The seconds left are clamped at 0, so an answer already past due shows 0 rather than a
    // negative countdown.
    if (waiting != pending.end()) row.pending = RowPending{waiting->key, waiting->option, std::max(0.0, waiting->due - now)};
    row.turns = agent.turns;
    row.since = agent.since;
    row.needs = needs_user(agent);
    row.front = front == agent.pane_id;
    row.open = row.needs || row.front;
    row.tall = tall_pane == agent.pane_id;
    row.status = agent.status;
    rows.push_back(std::move(row));
  }
  return rows;
}

CardAreas card_areas(const CardRow& row) {
  const float main = row.tall ? kCardTallHeight : kCardMainHeight;
  // With turns, the conversation takes the main height and a blocked agent's screen gets 80 below
  // it; without turns the screen alone takes the main height. Example: a blocked agent with turns,
  // not tall, gives 150 and 80, so card_height is 26 + 28 + 154 + 84 = 292.
  if (row.turns && !row.turns->empty()) {
    return {main, row.status == AgentStatus::blocked ? kCardScreenHeight : 0};
  }
  return {0, main};
}

float card_height(const CardRow& row) {
  if (!row.open) return kCardHeaderHeight;
  const CardAreas areas = card_areas(row);
  float height = kCardHeaderHeight + kCardButtonsHeight;
  if (areas.conversation > 0) height += areas.conversation + kAreaPadding;
  if (areas.screen > 0) height += areas.screen + kAreaPadding;
  return height;
}

}  // namespace trovik
