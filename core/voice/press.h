#pragma once
// What the voice controller remembers of the herd when V goes down, and the
// names it hands the transcriber so that it spells them right.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/herd/herd.h"

namespace trovik {

struct PressSnapshot {
  // (pane id, ask) of every blocked agent in herd order; the ask is empty
  // when the question block has no text.
  std::vector<std::pair<std::string, std::string>> asking;
  std::optional<std::string> front;

  bool operator==(const PressSnapshot&) const = default;
};

[[nodiscard]] PressSnapshot press_snapshot(const Herd& herd);

// The blocked agents in herd order as (pane id, ask).
[[nodiscard]] std::vector<std::pair<std::string, std::string>> asking_agents(const Herd& herd);

struct VoiceNames {
  std::vector<std::string> agents;    // names and kinds, lower-cased, distinct
  std::vector<std::string> projects;  // working folders' last components, distinct
};
[[nodiscard]] VoiceNames voice_names(const Herd& herd);

// Appends `word` unless the list holds it already, A-Z folded to a-z.
void push_word_unique(std::vector<std::string>& words, std::string word);

// The product's own names, first in every prompt and word list.
inline constexpr std::string_view kVoiceVocabulary[] = {"TROVIK", "Moonshine", "Tavro", "Claude"};

// "TROVIK, Moonshine, Tavro, Claude. Agents: …. Projects: …."
[[nodiscard]] std::string initial_prompt(const Herd& herd);
// The fixed words, then the agents' names, then the projects, each once.
[[nodiscard]] std::vector<std::string> prompt_words(const Herd& herd);

}  // namespace trovik
