/*
 * Builds agent.read requests and turns the multiplexer's JSON replies into plain values for the
 * worker. read_agent makes one read through tavro_read_screen, which sends through
 * tavro_request_within. If that read is refused as agent_not_idle, it reads once more with the
 * "visible" source, then unpacks the reply with agent_screen_of. The list readers walk a reply
 * array in order and skip entries that lack a field they need. A value that is not an array gives
 * an empty list.
 */
#include "src/tavro/polls.h"

#include "core/herd/screen.h"
#include "src/tavro/conn.h"

namespace trovik {

TavroResult<Json> tavro_read_screen(const std::filesystem::path& socket_path, std::string_view pane,
                                    std::string_view source, std::chrono::milliseconds timeout, std::stop_token stop) {
  Json params = Json::object();
  params["target"] = std::string(pane);
  params["source"] = std::string(source);
  params["lines"] = kScreenLinesRead;
  params["format"] = "text";
  params["strip_ansi"] = true;
  return tavro_request_within(socket_path, "agent.read", params, timeout, std::move(stop));
}

AgentScreen agent_screen_of(const Json& result) {
  // A reply may nest the screen under "read" or carry it at the top level, and both shapes are
  // read the same way.
  const Json* read = json_member(result, "read");
  const Json& value = read ? *read : result;
  AgentScreen screen;
  // A missing text leaves the text empty and a missing revision reads as 0, so such a reply equals
  // an empty screen at revision 0.
  if (const std::string* text = json_string(value, "text")) screen.text = *text;
  screen.revision = json_u64(value, "revision").value_or(0);
  return screen;
}

TavroResult<AgentScreen> read_agent(const std::filesystem::path& socket_path, std::string_view pane,
                                    std::chrono::milliseconds timeout, std::stop_token stop) {
  auto result = tavro_read_screen(socket_path, pane, "recent_unwrapped", timeout, stop);
  // Only the agent_not_idle refusal is retried. Any other error, such as a timeout or another
  // refusal code, comes back from the first read unchanged.
  if (!result && result.error().refused_with("agent_not_idle")) {
    result = tavro_read_screen(socket_path, pane, "visible", timeout, stop);
  }
  if (!result) return std::unexpected(std::move(result.error()));
  return agent_screen_of(*result);
}

std::vector<std::string> agent_pane_ids(const Json& agents) {
  std::vector<std::string> ids;
  if (!agents.is_array()) return ids;
  for (const Json& agent : agents) {
    if (const std::string* id = json_string(agent, "pane_id")) ids.push_back(*id);
  }
  return ids;
}

std::vector<std::string> installed_integrations(const Json& entries) {
  std::vector<std::string> targets;
  if (!entries.is_array()) return targets;
  for (const Json& entry : entries) {
    if (!entry.is_object()) continue;
    bool installed = false;
    // A true "available" decides at once. A false or missing one falls back to "state": for
    // example {available:false, state:"installed"} counts as installed. An entry with neither
    // field is skipped.
    if (std::optional<bool> available = json_bool(entry, "available"); available && *available) {
      installed = true;
    } else if (const std::string* state = json_string(entry, "state")) {
      installed = *state != "not_installed";
    }
    if (!installed) continue;
    const std::string* target = json_string(entry, "target");
    if (!target) continue;
    targets.push_back(*target == "antigravity_cli" ? std::string("agy") : *target);
  }
  return targets;
}

std::vector<WorkspaceFolder> workspace_folders(const Json& panes) {
  std::vector<WorkspaceFolder> folders;
  if (!panes.is_array()) return folders;
  for (const Json& pane : panes) {
    if (!pane.is_object()) continue;
    // foreground_cwd is preferred to cwd. A pane with neither, or with no workspace_id, gives no
    // entry.
    std::optional<std::string> folder = json_text(pane, "foreground_cwd");
    if (!folder) folder = json_text(pane, "cwd");
    if (!folder) continue;
    std::optional<std::string> workspace = json_text(pane, "workspace_id");
    if (!workspace) continue;
    folders.push_back({std::move(*folder), std::move(*workspace)});
  }
  return folders;
}

}  // namespace trovik
