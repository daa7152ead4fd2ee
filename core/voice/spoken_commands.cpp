/*
 * Interprets a transcribed utterance as a command for the herd. interpret_voice repairs misheard
 * words, drops bracketed text and a filler, then looks for an addressee: after "tell", before a
 * comma, or in the first one to three words, scored by agent_by_name through name_match and
 * edit_distance. An addressed agent gets a key press for a choice word when blocked and a prompt
 * otherwise; without one the front agent is used, and each failure becomes a Note.
 */
#include "core/voice/spoken_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "core/herd/attention.h"
#include "core/herd/texts.h"
#include "core/voice/heard_words.h"

namespace trovik {

const Agent* AgentLookup::agent() const {
  const auto* found = std::get_if<std::reference_wrapper<const Agent>>(&value);
  return found ? &found->get() : nullptr;
}

const std::string* AgentLookup::note() const { return std::get_if<std::string>(&value); }

namespace {

struct NameAlias {
  std::string_view heard;
  std::string_view name;
};
// Whole run-together heard names mapped to an agent name before any matching.
constexpr std::array<NameAlias, 5> kNameAliases{{
    {"pie", "pi"},
    {"pai", "pi"},
    {"clawed", "claude"},
    {"codecs", "codex"},
    {"hermies", "hermes"},
}};

struct ChoiceWord {
  std::string_view words;
  std::string_view key;
};
// Matched against the whole utterance with words joined by single spaces, so multi-word rows like
// "yes please" work; sound-alikes such as "to" and "won" stand for digits.
constexpr std::array<ChoiceWord, 41> kChoiceWords{{
    {"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}, {"6", "6"}, {"7", "7"}, {"8", "8"}, {"9", "9"},
    {"one", "1"}, {"won", "1"}, {"first", "1"}, {"yes", "1"}, {"yep", "1"}, {"yeah", "1"}, {"yes please", "1"},
    {"two", "2"}, {"too", "2"}, {"to", "2"}, {"second", "2"},
    {"three", "3"}, {"third", "3"},
    {"four", "4"}, {"fourth", "4"},
    {"five", "5"}, {"fifth", "5"},
    {"six", "6"}, {"sixth", "6"},
    {"seven", "7"}, {"seventh", "7"},
    {"eight", "8"}, {"eighth", "8"},
    {"nine", "9"}, {"ninth", "9"},
    {"no", "esc"}, {"nope", "esc"}, {"esc", "esc"}, {"escape", "esc"}, {"cancel", "esc"},
    {"enter", "enter"}, {"return", "enter"},
}};

std::string join(const std::vector<std::string>& words, std::string_view sep, std::size_t from = 0,
                 std::size_t to = std::string::npos) {
  std::string out;
  to = std::min(to, words.size());
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += sep;
    out += words[i];
  }
  return out;
}

// A name as it is compared: its words run together ("Code X" is "codex").
std::string normalised_name(std::string_view text) { return join(heard_words(text), ""); }

std::vector<std::string> split_white(std::string_view text) {
  std::vector<std::string> words;
  std::string all = collapse_white_space(text);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t space = all.find(' ', start);
    if (space == std::string::npos) space = all.size();
    words.push_back(all.substr(start, space - start));
    start = space + 1;
  }
  return words;
}

std::string drop_brackets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Nesting depth, floored at zero so a stray closing bracket does not hide the rest; "a (b [c])
  // d" keeps "a  d".
  int depth = 0;
  for (char c : text) {
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      depth = std::max(depth - 1, 0);
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

const Agent* agent_with_pane(const Herd& herd, std::string_view pane) {
  for (const Agent& agent : herd.agents) {
    if (agent.pane_id == pane) return &agent;
  }
  return nullptr;
}

}  // namespace

// Levenshtein distance over code points rather than bytes, so one accented letter counts as one
// edit.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<char32_t> x, y;
  for (const Utf8At c : Utf8Chars(a)) x.push_back(c.cp);
  for (const Utf8At c : Utf8Chars(b)) y.push_back(c.cp);
  // One row of the distance matrix.
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::optional<int> name_match(std::string_view heard, std::string_view candidate) {
  // 3 for exact, 2 when a heard text of at least four bytes starts the candidate, 1 within one
  // edit, or two for candidates over six bytes; candidates of three bytes or fewer need an exact
  // match. E.g. "herms" against "hermes" is one edit, score 1; "pi" against "po" gives none.
  if (heard == candidate) return 3;
  if (heard.size() >= 4 && candidate.size() >= heard.size() && candidate.starts_with(heard)) return 2;
  if (candidate.size() <= 3) return std::nullopt;
  const std::size_t distance = edit_distance(heard, candidate);
  if (distance <= 1 || (distance <= 2 && candidate.size() > 6)) return 1;
  return std::nullopt;
}

std::optional<std::string> choice_word(std::string_view text) {
  std::string normal = join(heard_words(text), " ");
  if (normal.size() >= 7 && (normal.starts_with("option ") || normal.starts_with("number "))) normal.erase(0, 7);
  for (const ChoiceWord& row : kChoiceWords) {
    if (row.words == normal) return std::string(row.key);
  }
  return std::nullopt;
}

std::string_view command_text(std::string_view text) {
  text = trim_start(text);
  while (!text.empty() && (text.front() == ',' || text.front() == '-' || text.front() == ':')) text.remove_prefix(1);
  return trim_start(text);
}

AgentLookup agent_by_name(const Herd& herd, std::string_view heard, Quiet quiet) {
  std::string name = normalised_name(heard);
  if (name.empty()) return {};
  for (const NameAlias& alias : kNameAliases) {
    if (name == alias.heard) {
      name = alias.name;
      break;
    }
  }

  std::vector<const Agent*> best;
  int best_score = 0;
  for (std::size_t index : attention_order(herd)) {
    const Agent& agent = herd.agents[index];
    std::vector<std::string> candidates{
        normalised_name(agent.name.value_or("")),
        normalised_name(agent.agent.value_or("")),
        normalised_name(agent.display_agent.value_or("")),
    };
    // Folders and pane ids are only tried when the name was given explicitly; in quiet mode, where
    // the first words of any utterance are tried, only the agent's own names count.
    if (quiet == Quiet::no) {
      candidates.push_back(normalised_name(agent_folder(agent)));
      candidates.push_back(normalised_name(agent.pane_id));
    }
    std::optional<int> score;
    for (const std::string& candidate : candidates) {
      const std::optional<int> match = name_match(name, candidate);
      // In quiet mode scoring starts only at an exact match, so words that merely resemble a name
      // are not taken as one; with Quiet::no any match counts.
      if (!score) {
        if (match && (quiet == Quiet::no || *match == 3)) score = *match;
      } else if (match) {
        // From the first counting candidate on, the best of it and the rest.
        score = std::max(*score, *match);
      }
    }
    if (!score) continue;
    // A higher score restarts the list and ties join it, so two agents sharing the top score
    // produce a note asking for a clearer name.
    if (*score > best_score) {
      best_score = *score;
      best.clear();
    }
    if (*score == best_score) best.push_back(&agent);
  }

  if (best.empty()) return {};
  if (best.size() == 1) return {std::cref(*best.front())};
  return {fmt::format("{} agents answer to \"{}\": say the name or the project", best.size(), trim_start(heard))};
}

std::optional<Addressee> split_addressee(const Herd& herd, std::string_view text, Quiet quiet) {
  const std::vector<std::string> words = split_white(text);
  // Longest prefix first, three words down to one, so a multi-word name beats its first word: "big
  // red fix it" tries "big red fix", then "big red", then "big".
  for (std::size_t n = std::min<std::size_t>(3, words.size()); n >= 1; --n) {
    AgentLookup lookup = agent_by_name(herd, join(words, " ", 0, n), quiet);
    if (lookup.none()) continue;
    const std::string rest = join(words, " ", n);
    std::string_view command = command_text(rest);
    // A leading "to" or "that" after the name is dropped, so "tell name to stop" gives "stop".
    if (command.starts_with("to ")) {
      command.remove_prefix(3);
    } else if (command.starts_with("that ")) {
      command.remove_prefix(5);
    }
    return Addressee{std::move(lookup), std::string(command)};
  }
  return std::nullopt;
}

VoiceCommand interpret_voice(const Herd& herd, const std::optional<std::string>& front, std::string_view said) {
  const std::string heard = collapse_white_space(drop_brackets(fix_heard_words(said)));
  // Nothing alphanumeric left, e.g. only punctuation or bracketed text, counts as silence.
  if (heard_words(heard).empty()) return {VoiceCommand::Silence{}};

  std::string_view rest = heard;
  for (std::string_view filler : {"hey ", "ok ", "okay "}) {
    if (starts_with_ignoring_ascii_case(rest, filler)) {
      rest.remove_prefix(filler.size());
      break;
    }
  }

  std::optional<Addressee> addressee;
  if (starts_with_ignoring_ascii_case(rest, "tell ")) {
    addressee = split_addressee(herd, rest.substr(5), Quiet::no);
  } else {
    // A name before a comma is matched fully; if it names no agent, the whole text falls back to
    // the quiet prefix search.
    bool named_before_comma = false;
    if (const std::size_t comma = rest.find(','); comma != std::string_view::npos) {
      AgentLookup lookup = agent_by_name(herd, rest.substr(0, comma), Quiet::no);
      if (!lookup.none()) {
        addressee = Addressee{std::move(lookup), std::string(command_text(rest.substr(comma + 1)))};
        named_before_comma = true;
      }
    }
    if (!named_before_comma) {
      addressee = split_addressee(herd, rest, Quiet::yes);
      // A quiet match with no command after it is discarded, so saying only a word equal to an
      // agent's name goes to the front agent instead.
      if (addressee && addressee->command.empty()) addressee.reset();
    }
  }

  if (addressee) {
    if (const std::string* note = addressee->lookup.note()) return {VoiceCommand::Note{*note}};
    const Agent& agent = *addressee->lookup.agent();
    if (addressee->command.empty()) {
      return {VoiceCommand::Note{fmt::format("what should {} do?", agent_label(agent))}};
    }
    // A choice word becomes a key press only when the agent is blocked; otherwise the same words
    // are sent as a prompt.
    if (auto key = choice_word(addressee->command); key && agent.status == AgentStatus::blocked) {
      return {VoiceCommand::Keys{agent.pane_id, std::move(*key)}};
    }
    return {VoiceCommand::Prompt{agent.pane_id, std::move(addressee->command)}};
  }

  // Without an addressee the front agent answers choice words when blocked and takes prompts when
  // done or idle; in any other state the user is asked to name an agent.
  if (!front) return {VoiceCommand::Note{"no agents to talk to"}};
  const Agent* agent = agent_with_pane(herd, *front);
  if (!agent) return {VoiceCommand::Note{"the agent at the front is gone"}};
  if (auto key = choice_word(heard)) {
    if (agent->status == AgentStatus::blocked) return {VoiceCommand::Keys{agent->pane_id, std::move(*key)}};
    return {VoiceCommand::Note{"nobody is waiting for an answer"}};
  }
  if (agent->status == AgentStatus::done || agent->status == AgentStatus::idle) {
    return {VoiceCommand::Prompt{agent->pane_id, heard}};
  }
  return {VoiceCommand::Note{fmt::format("say which agent: \"{}, {}\"", to_lower(agent_label(*agent)), heard)}};
}

}  // namespace trovik
