#pragma once
// What the worker reads from the multiplexer and how it reads its answers:
// which errors mean the connection is gone, agent screens, pane ids,
// installed integrations and the working folders of a snapshot's panes.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace trovik {

// Whether the error text of a multiplexer call means the connection is gone.
[[nodiscard]] bool is_down_error(std::string_view error);

struct AgentScreen {
  std::string text;
  std::uint64_t revision = 0;

  friend bool operator==(const AgentScreen&, const AgentScreen&) = default;
};

// One agent.read call with the given source ("recent_unwrapped" or "visible").
[[nodiscard]] std::expected<Json, std::string> tavro_read_screen(const std::filesystem::path& socket_path,
                                                                 std::string_view pane, std::string_view source,
                                                                 std::chrono::milliseconds timeout);

// Reads one agent's screen; an agent that is not idle is read again as
// "visible".
[[nodiscard]] std::expected<AgentScreen, std::string> read_agent(const std::filesystem::path& socket_path,
                                                                 std::string_view pane,
                                                                 std::chrono::milliseconds timeout);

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
