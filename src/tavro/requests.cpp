/*
 * Carries out single agent requests on the worker thread through ctx.call. It also builds the one
 * notice for a batch that a lost connection cut short. Answers and interrupts first check the
 * pane's status through agent.list, and answers also re-read the screen. An error in those checks
 * is marked not_sent, while a check the agent fails becomes a refusal and the request's own call
 * is never made. Focus always succeeds once agent.focus has, and reports how far it got through
 * notices.
 */
#include "src/tavro/requests.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>
#include <vector>

#include "core/base/text.h"
#include "core/herd/screen.h"
#include "src/platform/process.h"
#include "src/tavro/find.h"
#include "src/tavro/polls.h"
#include "src/tavro/terminal.h"

namespace trovik {

namespace {

// The reply body is dropped: the caller learns only success or the call's error.
RequestOutcome done_or_error(const TavroResult<Json>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

// A check before the request's own call failed: the request never went out.
TavroError before_sending(TavroError error) {
  // The checking call may itself have reached tavro as maybe_sent, but its failure means the
  // request's own effect did not. Overriding the delivery keeps the lost-request notice from
  // naming this request as possibly sent.
  error.delivery = Delivery::not_sent;
  return error;
}

RequestOutcome send_keys_call(const TavroContext& ctx, const std::string& pane, const std::vector<std::string>& keys) {
  Json params = Json::object();
  params["target"] = pane;
  params["keys"] = Json::array();
  // Keys go in their given order as one array in a single agent.send_keys call.
  for (const std::string& key : keys) params["keys"].push_back(key);
  return done_or_error(ctx.call("agent.send_keys", params));
}

// Whether a window tool could raise the window titled `title`.
bool run_window_tool(const TavroContext& ctx, const std::vector<std::string>& argv) {
  // An injected run_tool replaces spawning the process. A missing exit code and a non-zero one
  // both count as not raised.
  auto code = ctx.options.run_tool ? ctx.options.run_tool(argv)
                                   : platform::run_and_wait(argv, platform::ChildOutput::discard);
  return code && *code == 0;
}

// What a request acts on, as its notice names it: a pane, or for a start the
// agent kind; none for a screen read.
struct LostTarget {
  std::optional<std::string> operator()(const TavroRequest::ReadScreens&) const { return std::nullopt; }
  std::optional<std::string> operator()(const TavroRequest::StartAgent& r) const { return r.kind; }
  // Catches every other request alternative, each of which must have a pane member.
  std::optional<std::string> operator()(const auto& r) const { return r.pane; }
};

void add_once(std::vector<std::string>& names, std::string name) {
  // A linear search keeps first-seen order and drops repeats, so a name appears once in the
  // notice.
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

TavroResult<AgentStatus> listed_agent_status(const TavroContext& ctx, std::string_view pane) {
  auto result = ctx.call("agent.list", Json::object());
  if (!result) return std::unexpected(std::move(result.error()));
  const Json* agents = json_array(*result, "agents");
  if (!agents) return AgentStatus::unknown;
  // The first listed agent with the pane id decides. A missing agents array or an unlisted pane
  // gives unknown, not an error. Unknown is neither blocked nor working, so the answer and
  // interrupt checks refuse it.
  for (const Json& agent : *agents) {
    const std::string* id = json_string(agent, "pane_id");
    if (!id || *id != pane) continue;
    const std::string* status = json_string(agent, "agent_status");
    return status ? status_from_word(*status) : AgentStatus::unknown;
  }
  return AgentStatus::unknown;
}

RequestOutcome send_keys_request(const TavroContext& ctx, const TavroRequest::SendKeys& request) {
  auto status = listed_agent_status(ctx, request.pane);
  if (!status) return std::unexpected(before_sending(std::move(status.error())));
  // Keys go only to an agent that is blocked, that is, one waiting for an answer.
  if (*status != AgentStatus::blocked) {
    return std::unexpected(refusal(fmt::format("not sent to {}: it is no longer waiting for an answer", request.pane)));
  }
  // The screen is read even when there is no ask to compare, so the herd's
  // view and the refusal rest on the same fresh look.
  auto screen = read_agent(ctx.socket_path, request.pane, ctx.timings().call_timeout, ctx.stop);
  if (!screen) return std::unexpected(before_sending(std::move(screen.error())));
  const std::string changed = fmt::format("not sent to {}: the question on its screen changed, look again", request.pane);
  // An empty ask is always refused, so keys are never sent without a question to match.
  if (request.ask.empty()) return std::unexpected(refusal(changed));
  // The ask parsed from the kept screen lines must equal the request's ask exactly. Any difference
  // refuses the send.
  if (screen_question(screen_lines(screen->text, kScreenLinesKept)).ask != request.ask) return std::unexpected(refusal(changed));
  return send_keys_call(ctx, request.pane, request.keys);
}

RequestOutcome prompt_request(const TavroContext& ctx, const TavroRequest::Prompt& request) {
  Json params = Json::object();
  params["target"] = request.pane;
  params["text"] = request.text;
  auto result = ctx.call("agent.prompt", params);
  // Only the text is replaced, so the kind, code and delivery of the agent_blocked refusal stay as
  // tavro gave them.
  if (!result && result.error().refused_with("agent_blocked")) {
    TavroError error = std::move(result.error());
    error.text = "that agent is waiting at a prompt: answer it first";
    return std::unexpected(std::move(error));
  }
  return done_or_error(result);
}

RequestOutcome focus_request(const TavroContext& ctx, const TavroRequest::Focus& request) {
  Json target = Json::object();
  target["target"] = request.pane;
  // Only a failed agent.focus makes this request fail. Every later step ends in a notice and
  // success.
  if (auto focused = ctx.call("agent.focus", target); !focused) return std::unexpected(focused.error());

  // The pane id in the title lets wmctrl and xdotool find this window by name.
  const std::string title = fmt::format("trovik {}", request.pane);
  Json title_params = Json::object();
  title_params["title"] = title;
  auto set = ctx.call("client.window_title.set", title_params);
  // The pane is already focused, so a failed title call is reported as a notice rather than an
  // error.
  if (!set) {
    ctx.notice(fmt::format("{} is focused in tavro", request.label));
    return {};
  }

  const std::string* reason = json_string(*set, "reason");
  // Without a foreground client there is no window to raise. A terminal is opened running the
  // tavro executable, or the bare name "tavro" when it is not found.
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
  (void)ctx.pause(ctx.timings().focus_pause);
  bool raised = run_window_tool(ctx, {"wmctrl", "-a", title});
  // xdotool is tried only when wmctrl fails or is missing.
  if (!raised) raised = run_window_tool(ctx, {"xdotool", "search", "--name", title, "windowactivate"});
  (void)ctx.call("client.window_title.clear", Json::object());
  ctx.notice(raised ? fmt::format("tavro: {}", request.label)
                    : fmt::format("{} is focused in your tavro window", request.label));
  return {};
}

RequestOutcome interrupt_request(const TavroContext& ctx, const TavroRequest::Interrupt& request) {
  auto status = listed_agent_status(ctx, request.pane);
  if (!status) return std::unexpected(before_sending(std::move(status.error())));
  if (*status != AgentStatus::working) {
    return std::unexpected(refusal(fmt::format("not stopped {}: it is no longer working", request.pane)));
  }
  return send_keys_call(ctx, request.pane, {"esc"});
}

RequestOutcome close_pane_request(const TavroContext& ctx, const TavroRequest::ClosePane& request) {
  Json params = Json::object();
  params["pane_id"] = request.pane;
  return done_or_error(ctx.call("pane.close", params));
}

std::optional<std::string> lost_requests_notice(std::span<const TavroRequest> unfinished, Delivery first) {
  std::vector<std::string> maybe;
  std::vector<std::string> not_sent;
  for (std::size_t i = 0; i < unfinished.size(); ++i) {
    std::optional<std::string> target = std::visit(LostTarget{}, unfinished[i].value);
    if (!target) continue;
    // Only the first entry can be maybe_sent. A later entry goes under not_sent unless its target
    // is already named as maybe. Example: [SendKeys %1, Prompt %1, Focus %2] with first maybe_sent
    // gives "may not have been sent to %1; not sent to %2: the connection to tavro was lost".
    if (i == 0 && first == Delivery::maybe_sent) {
      add_once(maybe, std::move(*target));
    } else if (std::find(maybe.begin(), maybe.end(), *target) == maybe.end()) {
      add_once(not_sent, std::move(*target));
    }
  }
  // An empty span, or one holding only screen reads, gives no notice.
  if (maybe.empty() && not_sent.empty()) return std::nullopt;
  std::string text;
  if (!maybe.empty()) text = "may not have been sent to " + joined(maybe);
  if (!not_sent.empty()) text += (text.empty() ? "not sent to " : "; not sent to ") + joined(not_sent);
  return text + ": the connection to tavro was lost";
}

}  // namespace trovik
