#pragma once
// What the worker reads from the multiplexer and how it reads its answers:
// which errors mean the connection is gone, agent screens, pane ids,
// installed integrations and the working folders of a snapshot's panes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "src/tavro/error.h"

namespace trovik {

struct AgentScreen {
  std::string text;
  std::uint64_t revision = 0;

  friend bool operator==(const AgentScreen&, const AgentScreen&) = default;
};

// One agent.read call with the given source ("recent_unwrapped" or "visible").
[[nodiscard]] TavroResult<Json> tavro_read_screen(const std::filesystem::path& socket_path, std::string_view pane,
                                                  std::string_view source, std::chrono::milliseconds timeout,
                                                  std::stop_token stop = {});

// Reads one agent's screen; an agent that tavro refuses to read as it is not
// idle is read again as "visible".
[[nodiscard]] TavroResult<AgentScreen> read_agent(const std::filesystem::path& socket_path, std::string_view pane,
                                                  std::chrono::milliseconds timeout, std::stop_token stop = {});

// The screen text and revision of an agent.read result.
[[nodiscard]] AgentScreen agent_screen_of(const Json& result);

// The "pane_id" texts of an array of agent objects; not an array: none.
[[nodiscard]] std::vector<std::string> agent_pane_ids(const Json& agents);

// The installed targets among integration.list entries ("antigravity_cli"
// reported as "agy").
[[nodiscard]] std::vector<std::string> installed_integrations(const Json& entries);

struct WorkspaceFolder {
  std::string folder;
  std::string workspace_id;

  friend bool operator==(const WorkspaceFolder&, const WorkspaceFolder&) = default;
};

// The working folders of a snapshot's "panes" array with their workspace ids.
[[nodiscard]] std::vector<WorkspaceFolder> workspace_folders(const Json& panes);

}  // namespace trovik
