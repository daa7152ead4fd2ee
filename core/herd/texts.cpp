/*
 * Turns the herd into the text people read: a line per agent, the combined status line, counts, a
 * connection label and transcript excerpts. describe_agent joins the label, the status word and a
 * description chosen by status, and status_line puts any down state and notice before the first
 * four agents in attention order. refresh_herd_texts keeps the order and the status line keyed to
 * herd.revision, so a new revision is needed before they are computed again.
 */
#include "core/herd/texts.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/herd/attention.h"
#include "core/herd/screen.h"

namespace trovik {

namespace {

constexpr std::string_view kDot = " \u00b7 ";
constexpr std::string_view kLineSeparator = "   \u00b7   ";
// The character limit on last_assistant_text.
constexpr std::size_t kLatestChars = 160;
// The status line names at most this many agents.
constexpr std::size_t kStatusLineAgents = 4;

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string joined_choices(const std::vector<Choice>& choices) {
  std::vector<std::string> parts;
  parts.reserve(choices.size());
  for (const Choice& c : choices) parts.push_back(c.key + " " + c.label);
  return join(parts, kDot);
}

// The text after the status word: the question for a blocked agent, what it
// said last for a finished or idle one, else its summary.
std::optional<std::string> description_text(const Agent& agent) {
  switch (agent.status) {
    case AgentStatus::blocked: {
      auto question = question_text(agent);
      if (!question) return std::nullopt;
      const ScreenQuestion sq = agent_screen_question(agent);
      if (sq.choices.empty()) return question;
      return *question + std::string(kDot) + joined_choices(sq.choices);
    }
    case AgentStatus::done:
    case AgentStatus::idle:
      // When no assistant turn has text, the summary is used instead.
      if (agent.turns) {
        if (auto said = last_assistant_text(*agent.turns)) return said;
      }
      return agent.summary;
    case AgentStatus::working:
    case AgentStatus::unknown:
      return agent.summary;
  }
  // Reached only by a value outside the enumerators.
  return std::nullopt;
}

}  // namespace

std::string_view status_word(AgentStatus status) {
  switch (status) {
    case AgentStatus::blocked: return "needs you";
    case AgentStatus::done: return "done";
    case AgentStatus::working: return "working";
    case AgentStatus::idle: return "idle";
    case AgentStatus::unknown: return "unknown";
  }
  return "unknown";
}

std::string agent_label(const Agent& agent) {
  if (agent.name) return to_upper(*agent.name);
  if (agent.agent) return to_upper(*agent.agent);
  if (agent.display_agent) return to_upper(*agent.display_agent);
  return to_upper(agent.pane_id);
}

// Trailing slashes are dropped first: "/home/u/proj/" gives "proj". A path with no slash is
// returned whole, and "/" gives "".
std::string agent_folder(const Agent& agent) {
  if (!agent.cwd) return {};
  std::string_view folder = *agent.cwd;
  while (folder.ends_with('/')) folder.remove_suffix(1);
  const std::size_t slash = folder.rfind('/');
  return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

std::string describe_agent(const Agent& agent) {
  std::string out = agent_label(agent);
  out += ' ';
  out += status_word(agent.status);
  if (const auto text = description_text(agent); text && !text->empty()) {
    out += kDot;
    out += *text;
  }
  return out;
}

// Like the done and idle descriptions, but a blocked agent gets its summary rather than its
// question.
std::optional<std::string> latest_text(const Agent& agent) {
  if ((agent.status == AgentStatus::done || agent.status == AgentStatus::idle) && agent.turns) {
    if (auto said = last_assistant_text(*agent.turns)) return said;
  }
  return agent.summary;
}

std::string status_line(const Herd& herd) {
  std::vector<std::string> parts;
  if (herd.state.kind == TavroState::Kind::down) parts.push_back("TAVRO DOWN \u00b7 " + herd.state.text);
  if (herd.notice) parts.push_back(*herd.notice);
  // The placeholder appears only for an empty herd; demo and down both say "no agents".
  if (herd.agents.empty()) {
    switch (herd.state.kind) {
      case TavroState::Kind::connecting: parts.emplace_back("looking for your herd\u2026"); break;
      case TavroState::Kind::up: parts.emplace_back("no agents in the herd \u00b7 start one in a Tavro pane"); break;
      case TavroState::Kind::demo:
      case TavroState::Kind::down: parts.emplace_back("no agents"); break;
    }
  }
  // The order holds indices into herd.agents; only the first four are described.
  const std::vector<std::size_t> order = attention_order(herd);
  for (std::size_t k = 0; k < order.size() && k < kStatusLineAgents; ++k) {
    parts.push_back(describe_agent(herd.agents[order[k]]));
  }
  return join(parts, kLineSeparator);
}

StatusTally status_tally(const Herd& herd) {
  StatusTally tally;
  for (const Agent& agent : herd.agents) {
    switch (agent.status) {
      case AgentStatus::blocked: ++tally.needs; break;
      case AgentStatus::done: ++tally.done; break;
      case AgentStatus::working: ++tally.working; break;
      case AgentStatus::idle: ++tally.idle; break;
      case AgentStatus::unknown: ++tally.unknown; break;
    }
  }
  return tally;
}

void refresh_herd_texts(HerdTexts& texts, const Herd& herd) {
  // An unchanged revision keeps the cached order and status line.
  if (texts.revision == herd.revision) return;
  texts.order = attention_order(herd);
  texts.status_line = status_line(herd);
  texts.revision = herd.revision;
}

HerdTexts herd_texts(const Herd& herd) {
  HerdTexts texts;
  refresh_herd_texts(texts, herd);
  return texts;
}

std::string tally_text(const StatusTally& tally) {
  std::vector<std::string> parts;
  if (tally.needs > 0) parts.push_back(std::to_string(tally.needs) + (tally.needs == 1 ? " needs you" : " need you"));
  if (tally.done > 0) parts.push_back(std::to_string(tally.done) + " done");
  if (tally.working > 0) parts.push_back(std::to_string(tally.working) + " working");
  if (tally.idle > 0) parts.push_back(std::to_string(tally.idle) + " idle");
  if (tally.unknown > 0) parts.push_back(std::to_string(tally.unknown) + " unknown");
  // No agents of any status gives "no agents" rather than an empty text.
  if (parts.empty()) return "no agents";
  return join(parts, kDot);
}

std::string connection_label(const TavroState& state) {
  switch (state.kind) {
    case TavroState::Kind::demo: return "DEMO HERD";
    case TavroState::Kind::connecting: return "tavro: connecting";
    case TavroState::Kind::up: return "tavro " + state.text;
    case TavroState::Kind::down: return "tavro down: " + state.text;
  }
  return "tavro: connecting";
}

// Takes the newest assistant turn and joins its non-blank lines with single spaces. "Done.\n\n
// Tests pass.\n" gives "Done. Tests pass.", cut to kLatestChars. A turn made only of blank lines
// gives none.
std::optional<std::string> last_assistant_text(const std::vector<Turn>& turns) {
  const auto it = std::find_if(turns.rbegin(), turns.rend(),
                               [](const Turn& t) { return t.role == TurnRole::assistant; });
  if (it == turns.rend()) return std::nullopt;
  std::string joined;
  const std::string_view text = it->text;
  // `pos` passes the text's size after the last line, which ends the loop.
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t nl = std::min(text.find('\n', pos), text.size());
    const std::string_view line = trim(text.substr(pos, nl - pos));
    if (!line.empty()) {
      if (!joined.empty()) joined += ' ';
      joined += line;
    }
    pos = nl + 1;
  }
  if (joined.empty()) return std::nullopt;
  return truncate_chars(joined, kLatestChars);
}

// Walks from the newest turn and takes up to `count` turns. Any turn longer than cap = max(200,
// budget / 4) is cut to cap / 2 characters. It stops at the first turn that would push the byte
// total over the budget, then returns the turns oldest first. With a budget of 1000 the cap is
// 250, so a 600-byte turn is cut to 125.
std::vector<Turn> turns_within_budget(const std::vector<Turn>& turns, std::size_t count, std::size_t budget) {
  std::vector<Turn> taken;
  if (count == 0) return taken;
  const std::size_t cap = std::max<std::size_t>(200, budget / 4);
  std::size_t sum = 0;
  for (auto it = turns.rbegin(); it != turns.rend() && taken.size() < count; ++it) {
    std::string text = it->text.size() > cap ? truncate_chars(it->text, cap / 2) : it->text;
    sum += text.size();
    // Older turns are dropped even when a smaller one would still fit.
    if (sum > budget) break;
    taken.push_back({std::move(text), it->role});
  }
  std::reverse(taken.begin(), taken.end());
  return taken;
}

}  // namespace trovik
