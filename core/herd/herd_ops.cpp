/*
 * Turns the multiplexer's JSON into changes of the herd. Each pane object is read once into a
 * PaneRead, which then either updates the agent with that pane id or becomes a new agent.
 * upsert_pane does this for one pane and sync_agents for a full list; apply_snapshot and
 * apply_event route snapshots and events to the same steps. Fields a pane object describes are
 * replaced whole on each read, while workspace_id, status, since, seen and completion_seq carry
 * state across reads. Each operation that changes the herd calls herd_changed, and find_agent is a
 * linear scan that returns the first match.
 */
#include "core/herd/herd_ops.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/herd/screen.h"

namespace trovik {

namespace {

// What the herd takes from one pane object of the multiplexer.
struct PaneRead {
  std::optional<std::string> workspace_id, name, agent, display_agent, title, cwd, summary;
  std::optional<AgentSession> session;
  std::optional<std::uint64_t> completion;
  AgentStatus status = AgentStatus::unknown;
};

// The pane id of a pane object: a string of at least one character.
const std::string* pane_id_of(const Json& pane) {
  // An empty string counts as no id, so such a pane is skipped.
  const std::string* id = json_string(pane, "pane_id");
  return id && !id->empty() ? id : nullptr;
}

template <typename T>
std::optional<T> first_of(std::optional<T> a, std::optional<T> b) {
  return a ? std::move(a) : std::move(b);
}

PaneRead read_pane(const Json& pane) {
  PaneRead p;
  // Without a status word the pane reads as unknown, as it does with any word other than the four.
  const std::string* word = json_string(pane, "agent_status");
  p.status = word ? status_from_word(*word) : AgentStatus::unknown;
  p.completion = json_u64(pane, "completion_seq");
  p.workspace_id = json_text(pane, "workspace_id");
  p.name = json_text(pane, "name");
  p.agent = json_text(pane, "agent");
  p.display_agent = json_text(pane, "display_agent");
  p.title = json_text(pane, "title");
  std::optional<std::string> token_summary;
  if (const Json* tokens = json_object(pane, "tokens")) token_summary = json_text(*tokens, "summary");
  // Summary preference: tokens.summary, then the title, then terminal_title_stripped. p.title is
  // copied here because take_described_fields still moves it out later.
  p.summary = first_of(std::move(token_summary), first_of(p.title, json_text(pane, "terminal_title_stripped")));
  // foreground_cwd wins over cwd.
  p.cwd = first_of(json_text(pane, "foreground_cwd"), json_text(pane, "cwd"));
  if (const Json* session = json_object(pane, "agent_session")) {
    if (auto value = json_text(*session, "value")) {
      const std::string* kind = json_string(*session, "kind");
      // A session needs a value text; any kind other than "path" is taken as an id.
      p.session = AgentSession{kind && *kind == "path" ? AgentSession::Kind::path : AgentSession::Kind::id,
                               std::move(*value)};
    }
  }
  return p;
}

// The fields that a pane object states afresh each time: a missing member
// makes the field absent.
void take_described_fields(Agent& a, PaneRead&& p) {
  a.name = std::move(p.name);
  a.agent = std::move(p.agent);
  a.display_agent = std::move(p.display_agent);
  a.title = std::move(p.title);
  a.cwd = std::move(p.cwd);
  a.summary = std::move(p.summary);
  a.agent_session = std::move(p.session);
}

void update_agent(Agent& a, PaneRead&& p, double now) {
  // A status change restarts since and clears seen, except for a change into done, which leaves
  // seen as it was.
  if (a.status != p.status) {
    a.status = p.status;
    a.since = now;
    if (p.status != AgentStatus::done) a.seen = false;
  }
  // A new completion number means a new finish for the user to see, whatever the status.
  if (a.completion_seq != p.completion) {
    a.completion_seq = p.completion;
    a.seen = false;
  }
  // Unlike the described fields, an absent workspace_id keeps the old one.
  if (p.workspace_id) a.workspace_id = std::move(*p.workspace_id);
  take_described_fields(a, std::move(p));
}

Agent new_agent(std::string pane_id, PaneRead&& p, double now) {
  Agent a;
  a.pane_id = std::move(pane_id);
  a.workspace_id = p.workspace_id.value_or("");
  a.completion_seq = p.completion;
  a.since = now;
  a.seen = false;
  a.status = p.status;
  take_described_fields(a, std::move(p));
  return a;
}

enum class EventKind { none, pane_closed, workspace_closed, workspace_renamed, status_changed };

// Event names arrive with a dot or with an underscore.
EventKind event_kind(std::string_view name) {
  if (name == "pane.closed" || name == "pane_closed" || name == "pane.exited" || name == "pane_exited") {
    return EventKind::pane_closed;
  }
  if (name == "workspace.closed" || name == "workspace_closed") return EventKind::workspace_closed;
  if (name == "workspace.renamed" || name == "workspace_renamed") return EventKind::workspace_renamed;
  if (name == "pane.agent_status_changed" || name == "pane_agent_status_changed") return EventKind::status_changed;
  return EventKind::none;
}

}  // namespace

void upsert_pane(Herd& herd, const Json& pane, double now) {
  const std::string* id = pane_id_of(pane);
  // A pane without an id changes nothing, not even the revision.
  if (!id) return;
  PaneRead read = read_pane(pane);
  if (Agent* a = find_agent(herd, *id)) {
    update_agent(*a, std::move(read), now);
  } else {
    herd.agents.push_back(new_agent(*id, std::move(read), now));
  }
  herd_changed(herd);
}

void sync_agents(Herd& herd, const Json& list, double now) {
  if (!list.is_array()) return;
  // The ids view the list's own strings, which outlive this call.
  std::vector<std::string_view> listed;
  listed.reserve(list.size());
  for (const Json& element : list) {
    if (const std::string* id = pane_id_of(element)) listed.push_back(*id);
  }
  // Sorted and deduplicated so that listed_id can binary-search. The views point into the list's
  // strings, not into herd.agents, whose strings move when push_back below reallocates.
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  const auto listed_id = [&](std::string_view id) -> std::optional<std::string_view> {
    const auto it = std::lower_bound(listed.begin(), listed.end(), id);
    if (it == listed.end() || *it != id) return std::nullopt;
    return *it;
  };

  // Agents not in the list go first, and the others keep their relative order. Example: herd [a,
  // b] and list [b, c] leave [b]; then c is appended, giving [b, c].
  std::erase_if(herd.agents, [&](const Agent& a) { return !listed_id(a.pane_id); });

  // An index instead of a scan per element keeps a long list linear-ish; the
  // first agent with an id is the one that counts.
  std::map<std::string_view, std::size_t> index;
  // Every agent left is listed, so the dereference always has a value.
  for (std::size_t i = 0; i < herd.agents.size(); ++i) index.emplace(*listed_id(herd.agents[i].pane_id), i);
  for (const Json& element : list) {
    const std::string* id = pane_id_of(element);
    if (!id) continue;
    PaneRead read = read_pane(element);
    // A pane id listed twice updates the same agent twice, and the later element's fields win.
    if (const auto it = index.find(*id); it != index.end()) {
      update_agent(herd.agents[it->second], std::move(read), now);
    } else {
      herd.agents.push_back(new_agent(*id, std::move(read), now));
      index.emplace(*id, herd.agents.size() - 1);
    }
  }

  // A front pane that left the list is forgotten.
  if (herd.front && !listed_id(*herd.front)) herd.front.reset();
  herd_changed(herd);
}

void apply_snapshot(Herd& herd, const Json& snapshot, double now) {
  // A non-object or empty snapshot is ignored, with no new revision.
  if (!snapshot.is_object() || snapshot.empty()) return;
  if (const Json* workspaces = json_array(snapshot, "workspaces")) {
    // A workspaces array replaces the whole table. Elements without an id are skipped, and a
    // repeated id keeps its last entry.
    herd.workspaces.clear();
    for (const Json& element : *workspaces) {
      auto id = json_text(element, "workspace_id");
      if (!id) continue;
      herd.workspaces.insert_or_assign(std::move(*id), Workspace{json_text(element, "label").value_or(""),
                                                                 json_u64(element, "number").value_or(0)});
    }
  }
  // Handed over as found; sync_agents ignores anything that is not an array.
  if (const Json* agents = json_member(snapshot, "agents")) sync_agents(herd, *agents, now);
  if (auto version = json_text(snapshot, "version")) herd.state = TavroState::up(std::move(*version));
  herd_changed(herd);
}

void apply_event(Herd& herd, const Json& event, double now) {
  if (!event.is_object()) return;
  const std::string* name = json_string(event, "event");
  const EventKind kind = event_kind(name ? std::string_view(*name) : std::string_view{});
  const Json* data = json_object(event, "data");
  // Unknown events and events without a data object change nothing. Every other event ends with a
  // new revision, even when its target is missing.
  if (kind == EventKind::none || !data) return;

  switch (kind) {
    case EventKind::pane_closed: {
      auto id = json_text(*data, "pane_id");
      if (!id) {
        // The pane id may also sit in a nested pane object.
        if (const Json* pane = json_object(*data, "pane")) id = json_text(*pane, "pane_id");
      }
      if (id) remove_agent(herd, *id);
      break;
    }
    case EventKind::workspace_closed: {
      const auto id = json_text(*data, "workspace_id");
      if (!id) break;
      if (const auto it = herd.workspaces.find(*id); it != herd.workspaces.end()) herd.workspaces.erase(it);
      // Closing a workspace also drops its agents.
      std::erase_if(herd.agents, [&](const Agent& a) { return a.workspace_id == *id; });
      break;
    }
    case EventKind::workspace_renamed: {
      auto id = json_text(*data, "workspace_id");
      auto label = json_text(*data, "label");
      if (!id || !label) break;
      // operator[] creates an unknown workspace with number 0 and the new label.
      herd.workspaces[std::move(*id)].label = std::move(*label);
      break;
    }
    case EventKind::status_changed: {
      const auto id = json_text(*data, "pane_id");
      const std::string* word = json_string(*data, "agent_status");
      if (id && word) set_agent_status(herd, *id, *word, now);
      break;
    }
    case EventKind::none:
      break;
  }
  herd_changed(herd);
}

bool set_agent_status(Herd& herd, std::string_view pane_id, std::string_view word, double now) {
  // An unrecognized word sets the status to unknown.
  const AgentStatus status = status_from_word(word);
  Agent* a = find_agent(herd, pane_id);
  // Returns false, with no revision change, for a missing pane or an unchanged status.
  if (!a || a->status == status) return false;
  a->status = status;
  a->since = now;
  if (status != AgentStatus::done) a->seen = false;
  herd_changed(herd);
  return true;
}

void set_agent_screen(Herd& herd, std::string_view pane_id, std::string_view text, std::uint64_t revision,
                      std::size_t n) {
  Agent* a = find_agent(herd, pane_id);
  if (!a) return;
  std::vector<std::string> lines = screen_lines(text, n);
  // The same screen read again changes nothing that was derived from it.
  if (lines == a->screen && revision == a->screen_revision) return;
  // A new revision alone, with the same lines, still stores them and takes a new herd revision.
  a->screen = std::move(lines);
  a->screen_revision = revision;
  herd_changed(herd);
}

void remove_agent(Herd& herd, std::string_view pane_id) {
  std::erase_if(herd.agents, [&](const Agent& a) { return a.pane_id == pane_id; });
  if (herd.front && *herd.front == pane_id) herd.front.reset();
  // The revision changes even when no agent had that pane id.
  herd_changed(herd);
}

void set_tavro_state(Herd& herd, TavroState state) {
  // An equal state keeps the revision.
  if (herd.state == state) return;
  herd.state = std::move(state);
  herd_changed(herd);
}

void mark_agent_seen(Herd& herd, std::string_view pane_id) {
  Agent* a = find_agent(herd, pane_id);
  // An agent that is already seen, or a missing pane, causes no revision change.
  if (!a || a->seen) return;
  a->seen = true;
  herd_changed(herd);
}

void set_agent_turns(Herd& herd, std::string_view pane_id, TurnList turns) {
  Agent* a = find_agent(herd, pane_id);
  if (!a) return;
  // Readers never check for a missing list.
  a->turns = turns ? std::move(turns) : make_turn_list();
  herd_changed(herd);
}

Agent* find_agent(Herd& herd, std::string_view pane_id) {
  for (Agent& a : herd.agents) {
    // Returns the first agent with the id. The pointer lasts only until herd.agents is next
    // resized.
    if (a.pane_id == pane_id) return &a;
  }
  return nullptr;
}

const Agent* find_agent(const Herd& herd, std::string_view pane_id) {
  for (const Agent& a : herd.agents) {
    if (a.pane_id == pane_id) return &a;
  }
  return nullptr;
}

}  // namespace trovik
