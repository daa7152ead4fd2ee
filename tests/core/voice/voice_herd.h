/*
 * Builds a Herd from compact VoiceAgent rows so the voice tests can state each agent on one line.
 * Fields after pane and kind have defaults, so a row only spells out what it needs. Each row is
 * copied onto an Agent in order. kProceedScreen is a sample blocked-agent screen shared by the
 * announce and press tests.
 */
#pragma once
// Small herds for the voice tests: agents given by pane, kind, name, folder
// and status, in herd order.

#include <optional>
#include <string>
#include <vector>

#include "core/herd/herd.h"

namespace trovik::testing {

struct VoiceAgent {
  std::string pane;
  std::optional<std::string> kind;
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> folder = std::nullopt;
  AgentStatus status = AgentStatus::idle;
  std::vector<std::string> screen = {};
  std::optional<std::string> display = std::nullopt;
};

inline Herd voice_herd(const std::vector<VoiceAgent>& agents) {
  Herd herd;
  double since = 0;
  for (const VoiceAgent& v : agents) {
    Agent a;
    a.pane_id = v.pane;
    a.agent = v.kind;
    a.name = v.name;
    a.cwd = v.folder;
    a.status = v.status;
    a.screen = v.screen;
    a.display_agent = v.display;
    // since counts 0, 1, 2 in row order, so agents listed earlier have smaller since values.
    a.since = since++;
    herd.agents.push_back(std::move(a));
  }
  return herd;
}

inline const std::vector<std::string> kProceedScreen{
    "  Bash command", "  npm test", "", "  Do you want to proceed?", "  ❯ 1. Yes", "    2. No"};

}  // namespace trovik::testing
