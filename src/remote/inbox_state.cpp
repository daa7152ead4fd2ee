/*
 * Turns InboxInputs into the inbox document: inbox_state walks the herd in attention order, builds
 * each InboxAgent with a conversation budget shared out over the herd, and adds folders, kinds,
 * the live note, the link and the tally. Ages and time left are measured against in.now and made
 * whole, never negative, by whole. The to_json methods then render the result.
 */
#include "src/remote/inbox_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/text.h"
#include "core/herd/attention.h"
#include "core/herd/texts.h"

namespace trovik {

namespace {

// Whole units of a non-negative amount: NaN and negatives give 0, too large
// gives the largest value.
std::uint64_t whole(double value) {
  // `!(value > 0)` also catches NaN, which fails every comparison; 18446744073709551616 is 2^64,
  // and converting a double at or above it to uint64_t is undefined, so it is clamped first.
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::vector<std::string> last_screen_lines(const std::vector<std::string>& screen) {
  const std::size_t from = screen.size() > kInboxScreenLines ? screen.size() - kInboxScreenLines : 0;
  std::vector<std::string> out;
  out.reserve(screen.size() - from);
  for (std::size_t i = from; i < screen.size(); ++i) out.push_back(ellipsize(screen[i], kInboxScreenLineChars));
  return out;
}

// A done or idle agent shows its last assistant text when there is one; every other case falls
// back to its summary, empty when absent.
std::string summary_of(const Agent& agent) {
  if (agent.status == AgentStatus::done || agent.status == AgentStatus::idle) {
    if (agent.turns) {
      if (auto said = last_assistant_text(*agent.turns)) return *said;
    }
  }
  return agent.summary.value_or("");
}

InboxAgent inbox_agent(const Agent& agent, const InboxInputs& in, std::size_t budget) {
  InboxAgent out;
  // Only a blocked agent carries a question and choices, with each label cut to kInboxLabelChars.
  if (agent.status == AgentStatus::blocked) {
    ScreenQuestion question = screen_question(agent.screen);
    out.ask = std::move(question.ask);
    for (Choice& choice : question.choices) {
      out.choices.push_back({std::move(choice.key), std::string(first_chars(choice.label, kInboxLabelChars))});
    }
  }
  out.label = agent_label(agent);
  // Needs attention when blocked, or when done and not yet seen.
  out.needs = agent.status == AgentStatus::blocked || (agent.status == AgentStatus::done && !agent.seen);
  out.pane = agent.pane_id;
  // Only the first pending answer for this pane is shown; with due 12.5 and now 10 left_ms is
  // 2500, and once past due it is 0.
  for (const InboxPendingAnswer& p : in.pending) {
    if (p.pane != agent.pane_id) continue;
    out.pending = InboxPending{p.key, std::string(first_chars(p.label, kInboxLabelChars)),
                               whole((p.due - in.now) * 1000.0)};
    break;
  }
  out.project = agent_folder(agent);
  out.screen = last_screen_lines(agent.screen);
  out.since_secs = whole(in.now - agent.since);
  out.state = agent.status;
  out.summary = summary_of(agent);
  if (agent.turns) {
    // Turns are chosen within both the count and the byte budget first, and only then is each text
    // cut to kInboxTurnChars.
    out.turns = turns_within_budget(*agent.turns, kInboxTurns, budget);
    for (Turn& turn : out.turns) turn.text = ellipsize(turn.text, kInboxTurnChars);
  }
  return out;
}

Json strings(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const std::string& s : list) out.push_back(s);
  return out;
}

}  // namespace

Json InboxAgent::to_json() const {
  Json out = Json::object();
  out["ask"] = ask;
  Json list = Json::array();
  for (const Choice& c : choices) list.push_back(Json{{"key", c.key}, {"label", c.label}});
  out["choices"] = std::move(list);
  out["label"] = label;
  out["needs"] = needs;
  out["pane"] = pane;
  // A missing pending answer is written as null, not left out, so the key is always present.
  out["pending"] = pending ? Json{{"key", pending->key}, {"label", pending->label}, {"left_ms", pending->left_ms}}
                           : Json(nullptr);
  out["project"] = project;
  out["screen"] = strings(screen);
  out["since_secs"] = since_secs;
  out["state"] = std::string(status_name(state));
  out["summary"] = summary;
  Json said = Json::array();
  for (const Turn& t : turns) said.push_back(Json{{"role", std::string(turn_role_name(t.role))}, {"text", t.text}});
  out["turns"] = std::move(said);
  return out;
}

Json InboxState::to_json() const {
  Json out = Json::object();
  Json list = Json::array();
  for (const InboxAgent& a : agents) list.push_back(a.to_json());
  out["agents"] = std::move(list);
  out["folders"] = strings(folders);
  out["kinds"] = strings(kinds);
  out["last_note"] = last_note ? Json{{"id", last_note->id}, {"text", last_note->text}} : Json(nullptr);
  out["link"] = link;
  out["link_live"] = link_live;
  out["skin"] = skin;
  out["tally"] = tally;
  return out;
}

// 120000 over the agent count, with 0 taken as 1, kept within 2000..12000: 5 agents get 12000, 20
// get 6000, and 100 get 2000 rather than 1200.
std::size_t inbox_turn_budget(std::size_t agents) {
  return std::clamp<std::size_t>(kInboxTextBudget / std::max<std::size_t>(agents, 1), 2000, 12000);
}

InboxState inbox_state(const InboxInputs& in) {
  InboxState state;
  const std::size_t budget = inbox_turn_budget(in.herd.agents.size());
  for (std::size_t i : attention_order(in.herd)) state.agents.push_back(inbox_agent(in.herd.agents[i], in, budget));
  state.folders.assign(in.folders.begin(), in.folders.end());
  state.kinds.assign(in.kinds.begin(), in.kinds.end());
  // The note is dropped once now reaches its expiry.
  if (in.note && in.now < in.note->until) state.last_note = in.note;
  state.link = connection_label(in.herd.state);
  // link_live is true only while the multiplexer state is up.
  state.link_live = in.herd.state.kind == TavroState::Kind::up;
  state.skin = in.theme;
  state.tally = tally_text(status_tally(in.herd));
  return state;
}

Json inbox_state_json(const InboxInputs& in) { return inbox_state(in).to_json(); }

}  // namespace trovik
