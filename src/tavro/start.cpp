/*
 * Starts an agent in a new tab or workspace on a thread of its own and reports the outcome as one
 * notice. run_start makes the pane and calls agent.start, retrying while the pane is busy. When a
 * prompt is given, it waits for the agent to settle and then sends it. Every path ends in a notice
 * string rather than an error. AgentStarters owns the threads: each thread's stop follows the
 * context's stop token, reap drops finished threads, and destruction asks the remaining ones to
 * stop.
 */
#include "src/tavro/start.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <system_error>

#include "core/base/text.h"
#include "src/tavro/conn.h"

namespace trovik {

namespace {

using Clock = std::chrono::steady_clock;

// The creation result of tab.create, else of workspace.create.
TavroResult<Json> make_pane(const TavroContext& ctx, const TavroRequest::StartAgent& request,
                                           const std::string& label) {
  const auto timeout = ctx.timings().call_timeout;
  // With a workspace given, a tab is tried in it first. A failed tab.create is swallowed, and a
  // new workspace named by the folder label is made instead.
  if (request.workspace) {
    Json params = Json::object();
    params["workspace_id"] = *request.workspace;
    params["cwd"] = request.folder;
    params["focus"] = true;
    // A tab that cannot be made falls back to a workspace of its own, silently.
    if (auto tab = ctx.call_within("tab.create", params, timeout)) return tab;
  }
  Json params = Json::object();
  params["cwd"] = request.folder;
  params["label"] = label;
  params["focus"] = true;
  return ctx.call_within("workspace.create", params, timeout);
}

std::optional<std::string> new_pane_id(const Json& created) {
  const Json* root = json_object(created, "root_pane");
  // A reply without a root_pane object or its pane_id gives nullopt, which run_start reports as
  // Tavro making no pane.
  if (!root) return std::nullopt;
  if (const std::string* id = json_string(*root, "pane_id")) return *id;
  return std::nullopt;
}

// The notice that ends the run.
std::string run_start(const TavroContext& ctx, const TavroRequest::StartAgent& request) {
  const TavroTimings& t = ctx.timings();
  // The upper-cased name appears only in notices, while agent.start gets request.name unchanged.
  const std::string name = to_upper(request.name);
  const std::string label = folder_label(request.folder);

  auto created = make_pane(ctx, request, label);
  if (!created) return fmt::format("{} could not start: {}", name, created.error().text);
  std::optional<std::string> pane = new_pane_id(*created);
  if (!pane) return fmt::format("{}: Tavro made no pane for it", name);

  Json start_params = Json::object();
  start_params["name"] = request.name;
  start_params["kind"] = request.kind;
  start_params["pane_id"] = *pane;
  start_params["timeout_ms"] = 30000;
  const Clock::time_point began = Clock::now();
  auto started = ctx.call_within("agent.start", start_params, t.start_timeout);
  // Retries happen only on agent_pane_busy, while the elapsed seconds stay below busy_window. A
  // pause that returns false ends the loop with the last error.
  while (!started && started.error().refused_with("agent_pane_busy") &&
         std::chrono::duration<double>(Clock::now() - began).count() < t.busy_window) {
    if (!ctx.pause(t.busy_retry)) break;
    started = ctx.call_within("agent.start", start_params, t.start_timeout);
  }
  if (!started) {
    // agent_not_ready leaves the pane open and reports the agent as asking something. Any other
    // failure closes the new pane, ignoring errors from the close, and reports the start's error.
    if (started.error().refused_with("agent_not_ready")) {
      return started_busy_notice(name, label, request.prompt.has_value());
    }
    Json close_params = Json::object();
    close_params["pane_id"] = *pane;
    (void)ctx.call("pane.close", close_params);
    return fmt::format("{} could not start: {}", name, started.error().text);
  }

  if (!request.prompt) return fmt::format("{} started in {}", name, label);

  Json wait_params = Json::object();
  wait_params["target"] = *pane;
  wait_params["until"] = Json::array({"idle", "done", "blocked"});
  wait_params["timeout_ms"] = 30000;
  auto waited = ctx.call_within("agent.wait", wait_params, t.start_timeout);
  if (!waited) {
    return fmt::format("{} started in {} but is not ready; the prompt was not sent: {}", name, label, waited.error().text);
  }
  const Json* member = json_member(*waited, "agent");
  const Json& agent = member ? *member : *waited;
  const std::string* status = json_string(agent, "agent_status");
  // A blocked agent gets no prompt. idle, done or an unlisted status go on to send it.
  if (status && *status == "blocked") return started_busy_notice(name, label, true);

  Json prompt_params = Json::object();
  prompt_params["target"] = *pane;
  prompt_params["text"] = *request.prompt;
  auto prompted = ctx.call("agent.prompt", prompt_params);
  if (!prompted) return fmt::format("{} started in {}; the prompt did not go: {}", name, label, prompted.error().text);
  // The notice shows the first 40 characters of the prompt after the arrow.
  return fmt::format("{} started in {} \u2190 {}", name, label, first_chars(*request.prompt, 40));
}

}  // namespace

std::string started_busy_notice(std::string_view name, std::string_view label, bool prompt_waiting) {
  std::string text = fmt::format("{} started in {} and is asking something first", name, label);
  if (prompt_waiting) text += ": answer it, then send your prompt";
  return text;
}

// Trailing separators are trimmed and the last path component is kept. For example,
// "/home/u/proj/" gives "proj" and "C:\\w\\app" gives "app". "/" trims to nothing, so the original
// "/" is returned.
std::string folder_label(std::string_view folder) {
  std::string_view rest = folder;
  while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.remove_suffix(1);
  const std::size_t cut = rest.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
  return std::string(last.empty() ? folder : last);
}

void start_agent_worker(const TavroContext& ctx, const TavroRequest::StartAgent& request) {
  std::string notice = run_start(ctx, request);
  // The refresh is requested on every outcome, so the worker lists agents again even after a
  // failed start.
  ctx.shared->request_refresh();
  ctx.notice(std::move(notice));
}

AgentStarters::~AgentStarters() {
  // Only asks each thread to stop. Destroying the jthreads then joins them, so the destructor
  // waits for running starts to finish their current call.
  for (Starter& s : starters_) s.thread.request_stop();
}

std::expected<void, std::string> AgentStarters::launch(const TavroContext& ctx, TavroRequest::StartAgent request) {
  // Shared by the thread, which sets it last, and by reap, which reads it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  const std::string name = to_upper(request.name);
  try {
    // The starter's calls end at once when its own thread is asked to stop.
    std::jthread thread([own = ctx, request = std::move(request), done](std::stop_token stop) mutable {
      // The thread's copy of the context carries the thread's own stop token, so stopping this
      // thread ends its calls without touching other threads.
      own.stop = std::move(stop);
      start_agent_worker(own, request);
      done->store(true);
    });
    // Registers StopStarter, holding the thread's stop source, to run when ctx.stop is requested.
    // It stays registered for as long as the starter is kept.
    auto follows = std::make_unique<std::stop_callback<StopStarter>>(ctx.stop, StopStarter{thread.get_stop_source()});
    starters_.push_back({std::move(done), std::move(thread), std::move(follows)});
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("{} could not start: {}", name, e.what()));
  }
  return {};
}

void AgentStarters::reap() {
  // A starter is dropped only after its thread set done. Joining it during destruction then waits
  // at most for the lambda to return.
  std::erase_if(starters_, [](const Starter& s) { return s.done->load(); });
}

}  // namespace trovik
