/*
 * Gathers what voice control needs from the herd: the blocked agents with their asks, the front
 * agent, and the agent and project names given to the transcriber. voice_names walks agents in
 * attention order, so initial_prompt and prompt_words list names in that order after the fixed
 * vocabulary.
 */
#include "core/voice/press.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/herd/attention.h"
#include "core/herd/screen.h"
#include "core/herd/texts.h"
#include "core/voice/heard_words.h"

namespace trovik {

std::vector<std::pair<std::string, std::string>> asking_agents(const Herd& herd) {
  std::vector<std::pair<std::string, std::string>> asking;
  for (const Agent& agent : herd.agents) {
    if (agent.status == AgentStatus::blocked) asking.emplace_back(agent.pane_id, screen_question(agent.screen).ask);
  }
  return asking;
}

PressSnapshot press_snapshot(const Herd& herd) { return {asking_agents(herd), front_agent(herd)}; }

VoiceNames voice_names(const Herd& herd) {
  VoiceNames names;
  // Agent names and kinds are lower-cased before add compares them exactly, so an agent whose name
  // equals its kind is listed once; project folders are compared as they are.
  const auto add = [](std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
  };
  for (std::size_t index : attention_order(herd)) {
    const Agent& agent = herd.agents[index];
    if (agent.name) add(names.agents, to_lower(*agent.name));
    if (agent.agent) add(names.agents, to_lower(*agent.agent));
    if (std::string folder = agent_folder(agent); !folder.empty()) add(names.projects, std::move(folder));
  }
  return names;
}

void push_word_unique(std::vector<std::string>& words, std::string word) {
  for (const std::string& known : words) {
    if (equal_ignoring_ascii_case(known, word)) return;
  }
  words.push_back(std::move(word));
}

std::string initial_prompt(const Herd& herd) {
  const VoiceNames names = voice_names(herd);
  // Each section ends with a period and is left out when empty, e.g. with no agents the fixed
  // vocabulary is followed directly by "Projects: ...".
  std::string prompt = fmt::format("{}.", fmt::join(kVoiceVocabulary, ", "));
  if (!names.agents.empty()) prompt = fmt::format("{} Agents: {}.", prompt, fmt::join(names.agents, ", "));
  if (!names.projects.empty()) prompt = fmt::format("{} Projects: {}.", prompt, fmt::join(names.projects, ", "));
  return prompt;
}

std::vector<std::string> prompt_words(const Herd& herd) {
  const VoiceNames names = voice_names(herd);
  std::vector<std::string> words;
  // Duplicates are judged ignoring ASCII case across all three sources, so a project named like an
  // agent or a fixed word adds nothing; the first spelling seen stays.
  for (std::string_view word : kVoiceVocabulary) push_word_unique(words, std::string(word));
  for (const std::string& word : names.agents) push_word_unique(words, word);
  for (const std::string& word : names.projects) push_word_unique(words, word);
  return words;
}

}  // namespace trovik
