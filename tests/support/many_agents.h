#pragma once
// A large herd for load runs: n agents in workspaces of ten, in a mix of
// statuses, every fifth blocked on a question that its screen shows. The
// panes are the multiplexer's pane objects, as the test multiplexer serves
// them and agent.list reports them.

#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"

namespace trovik::testing {

struct ManyAgents {
  std::vector<Json> workspaces;
  std::vector<Json> panes;
  std::vector<std::pair<std::string, std::string>> screens;  // (pane id, screen text)
};

inline ManyAgents many_agents(int n) {
  static constexpr const char* kStatuses[] = {"blocked", "working", "idle", "done", "working"};
  static constexpr const char* kKinds[] = {"claude", "codex", "claude", "gemini"};
  ManyAgents herd;
  for (int i = 0; i < n; ++i) {
    const int w = i / 10 + 1;
    const std::string workspace = "w" + std::to_string(w);
    if (i % 10 == 0) {
      herd.workspaces.push_back(
          Json{{"workspace_id", workspace}, {"label", "project-" + std::to_string(w)}, {"number", w}});
    }
    const std::string pane = workspace + ":p" + std::to_string(i % 10 + 1);
    const std::string status = kStatuses[i % 5];
    const std::string folder = "/home/me/project-" + std::to_string(w);
    herd.panes.push_back(Json{{"pane_id", pane},
                              {"workspace_id", workspace},
                              {"agent", kKinds[i % 4]},
                              {"name", "agent-" + std::to_string(i + 1)},
                              {"agent_status", status},
                              {"cwd", folder},
                              {"title", "task " + std::to_string(i + 1) + " in project-" + std::to_string(w)}});
    const std::string file = "src/module_" + std::to_string(i) + ".cpp";
    if (status == "blocked") {
      herd.screens.emplace_back(pane, "Edit " + file + "\n\nAllow the edit of " + file +
                                          "?\n\n\u276f 1. Yes\n  2. Yes, and don't ask again this session\n  3. No\n");
    } else {
      herd.screens.emplace_back(pane, "Reading " + file + "\n\u23bf  Read 240 lines\n> \n");
    }
  }
  return herd;
}

}  // namespace trovik::testing
