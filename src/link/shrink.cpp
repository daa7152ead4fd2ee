/*
 * Shrinks an inbox JSON text until its sealed "state" message fits a size limit. shrink_state
 * parses the text once, then calls shrink_once on the "agents" array again and again, dumping the
 * whole document after each pass and measuring it with sealed_state_size. Each pass applies only
 * the first of three steps that still finds something: halve the turns of agents without "needs",
 * clear the screens of agents not "blocked", then halve the turns of every agent.
 */
#include "src/link/shrink.h"

#include <algorithm>
#include <functional>

#include "src/link/seal.h"

namespace trovik {

namespace {

bool needs_user(const Json& agent) {
  // When json_bool gives no value, the agent counts as not needing the user.
  const std::optional<bool> needs = json_bool(agent, "needs");
  return needs.value_or(false);
}

bool has_items(const Json& agent, std::string_view key) {
  const Json* list = json_array(agent, key);
  return list != nullptr && !list->empty();
}

bool blocked(const Json& agent) {
  const std::string* state = json_string(agent, "state");
  return state != nullptr && *state == "blocked";
}

bool any_agent(const Json& agents, const std::function<bool(const Json&)>& pred) {
  // Elements that are not objects are skipped, so a predicate only ever sees objects.
  return std::any_of(agents.begin(), agents.end(), [&](const Json& a) { return a.is_object() && pred(a); });
}

// One pass: applies the first step that finds something to drop; false
// when nothing is left to drop.
bool shrink_once(Json& agents) {
  if (any_agent(agents, [](const Json& a) { return !needs_user(a) && has_items(a, "turns"); })) {
    for (Json& a : agents) {
      if (!needs_user(a)) halve_turns(a);
    }
    return true;
  }
  if (any_agent(agents, [](const Json& a) { return !blocked(a) && has_items(a, "screen"); })) {
    for (Json& a : agents) {
      if (a.is_object() && !blocked(a)) a["screen"] = Json::array();
    }
    return true;
  }
  if (any_agent(agents, [](const Json& a) { return has_items(a, "turns"); })) {
    for (Json& a : agents) halve_turns(a);
    return true;
  }
  return false;
}

}  // namespace

void halve_turns(Json& agent) {
  if (!agent.is_object()) return;
  const auto it = agent.find("turns");
  if (it == agent.end() || !it->is_array()) return;
  const std::size_t k = it->size();
  // Erases the first k - k/2 entries and keeps the last k/2: k=5 erases 3 and keeps 2, and k=1
  // erases the only one, so every turns step shortens at least one array.
  it->erase(it->begin(), it->begin() + static_cast<std::ptrdiff_t>(k - k / 2));
}

std::optional<std::string> shrink_state(std::string_view text, std::size_t max_sealed) {
  // A text that already fits comes back without being parsed, so even a text that is not JSON
  // passes through here.
  if (sealed_state_size(text.size()) <= max_sealed) return std::string(text);
  std::optional<Json> doc = parse_json(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto agents = doc->find("agents");
  if (agents == doc->end() || !agents->is_array() || agents->empty()) return std::nullopt;
  // Each step that returns true removes at least one entry, so the loop ends once nothing is left
  // to drop.
  while (shrink_once(*agents)) {
    std::string out = dump_json(*doc);
    // The first pass whose output fits is returned, so no later step runs.
    if (sealed_state_size(out.size()) <= max_sealed) return out;
  }
  return std::nullopt;
}

}  // namespace trovik
