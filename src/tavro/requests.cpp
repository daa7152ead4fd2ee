#include "src/tavro/requests.h"

#include <fmt/format.h>

#include <variant>

#include "core/base/text.h"
#include "core/herd/screen.h"
#include "src/platform/process.h"
#include "src/tavro/conn.h"
#include "src/tavro/find.h"
#include "src/tavro/polls.h"
#include "src/tavro/terminal.h"

namespace trovik {

namespace {

std::expected<Json, std::string> call(const TavroContext& ctx, std::string_view method, const Json& params) {
  return tavro_request_within(ctx.socket_path, method, params, ctx.timings().call_timeout);
}

RequestOutcome done_or_error(const std::expected<Json, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

RequestOutcome send_keys_call(const TavroContext& ctx, const std::string& pane, const std::vector<std::string>& keys) {
  Json params = Json::object();
  params["target"] = pane;
  params["keys"] = Json::array();
  for (const std::string& key : keys) params["keys"].push_back(key);
  return done_or_error(call(ctx, "agent.send_keys", params));
}

// Whether a window tool could raise the window titled `title`.
bool run_window_tool(const TavroContext& ctx, const std::vector<std::string>& argv) {
  auto code = ctx.options.run_tool ? ctx.options.run_tool(argv)
                                   : platform::run_and_wait(argv, platform::ChildOutput::discard);
  return code && *code == 0;
}

// The user never sees a screen read; a start is named by its agent kind.
struct LostNotice {
  std::optional<std::string> operator()(const TavroRequest::ReadScreens&) const { return std::nullopt; }
  std::optional<std::string> operator()(const TavroRequest::StartAgent& r) const { return lost(r.kind); }
  std::optional<std::string> operator()(const auto& r) const { return lost(r.pane); }
  static std::string lost(const std::string& what) {
    return fmt::format("not sent to {}: the connection to tavro was lost", what);
  }
};

}  // namespace

std::expected<std::optional<std::string>, std::string> listed_agent_status(const std::filesystem::path& socket_path,
                                                                           std::string_view pane,
                                                                           std::chrono::milliseconds timeout) {
  auto result = tavro_request_within(socket_path, "agent.list", Json::object(), timeout);
  if (!result) return std::unexpected(std::move(result.error()));
  const Json* agents = json_array(*result, "agents");
  if (!agents) return std::nullopt;
  for (const Json& agent : *agents) {
    const std::string* id = json_string(agent, "pane_id");
    if (!id || *id != pane) continue;
    if (const std::string* status = json_string(agent, "agent_status")) return *status;
    return std::nullopt;
  }
  return std::nullopt;
}

RequestOutcome send_keys_request(const TavroContext& ctx, const TavroRequest::SendKeys& request) {
  auto status = listed_agent_status(ctx.socket_path, request.pane, ctx.timings().call_timeout);
  if (!status) return std::unexpected(std::move(status.error()));
  if (*status != "blocked") {
    return std::unexpected(fmt::format("not sent to {}: it is no longer waiting for an answer", request.pane));
  }
  // The screen is read even when there is no ask to compare, so the herd's
  // view and the refusal rest on the same fresh look.
  auto screen = read_agent(ctx.socket_path, request.pane, ctx.timings().call_timeout);
  if (!screen) return std::unexpected(std::move(screen.error()));
  const std::string changed = fmt::format("not sent to {}: the question on its screen changed, look again", request.pane);
  if (request.ask.empty()) return std::unexpected(changed);
  if (screen_question(screen_lines(screen->text, 40)).ask != request.ask) return std::unexpected(changed);
  return send_keys_call(ctx, request.pane, request.keys);
}

RequestOutcome prompt_request(const TavroContext& ctx, const TavroRequest::Prompt& request) {
  Json params = Json::object();
  params["target"] = request.pane;
  params["text"] = request.text;
  auto result = call(ctx, "agent.prompt", params);
  if (!result && starts_with(result.error(), "agent_blocked")) {
    return std::unexpected(std::string("that agent is waiting at a prompt: answer it first"));
  }
  return done_or_error(result);
}

RequestOutcome focus_request(const TavroContext& ctx, const TavroRequest::Focus& request, std::stop_token stop) {
  Json target = Json::object();
  target["target"] = request.pane;
  if (auto focused = call(ctx, "agent.focus", target); !focused) return std::unexpected(focused.error());

  const std::string title = fmt::format("trovik {}", request.pane);
  Json title_params = Json::object();
  title_params["title"] = title;
  auto set = call(ctx, "client.window_title.set", title_params);
  if (!set) {
    ctx.notice(fmt::format("{} is focused in tavro", request.label));
    return {};
  }

  const std::string* reason = json_string(*set, "reason");
  if (reason && *reason == "no_foreground_client") {
    std::optional<std::filesystem::path> exe = ctx.options.find_exe ? ctx.options.find_exe() : find_tavro_exe();
    const std::vector<std::string> command = {exe ? exe->string() : std::string("tavro")};
    std::optional<std::string> terminal =
        ctx.options.open_terminal ? ctx.options.open_terminal(command) : open_terminal(command);
    if (terminal) {
      ctx.notice(fmt::format("opened {} on tavro at {}", *terminal, request.label));
    } else {
      ctx.notice(fmt::format("{} is focused in tavro: run `tavro` to see it", request.label));
    }
    return {};
  }

  // Give the multiplexer's terminal a moment to take the new title.
  (void)ctx.pause(stop, ctx.timings().focus_pause);
  bool raised = run_window_tool(ctx, {"wmctrl", "-a", title});
  if (!raised) raised = run_window_tool(ctx, {"xdotool", "search", "--name", title, "windowactivate"});
  (void)call(ctx, "client.window_title.clear", Json::object());
  ctx.notice(raised ? fmt::format("tavro: {}", request.label)
                    : fmt::format("{} is focused in your tavro window", request.label));
  return {};
}

RequestOutcome interrupt_request(const TavroContext& ctx, const TavroRequest::Interrupt& request) {
  auto status = listed_agent_status(ctx.socket_path, request.pane, ctx.timings().call_timeout);
  if (!status) return std::unexpected(std::move(status.error()));
  if (*status != "working") return std::unexpected(fmt::format("not stopped {}: it is no longer working", request.pane));
  return send_keys_call(ctx, request.pane, {"esc"});
}

RequestOutcome close_pane_request(const TavroContext& ctx, const TavroRequest::ClosePane& request) {
  Json params = Json::object();
  params["pane_id"] = request.pane;
  return done_or_error(call(ctx, "pane.close", params));
}

std::optional<std::string> lost_request_notice(const TavroRequest& request) {
  return std::visit(LostNotice{}, request.value);
}

}  // namespace trovik
