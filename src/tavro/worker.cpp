/*
 * Runs the multiplexer worker loop. It connects by pinging with back-off and then reading a
 * snapshot, and it cycles until the link goes down, a stop comes or the request queue ends. Each
 * cycle takes a batch of requests and carries them out, then polls the integrations, the agents
 * and the watched screens, each on its own timer, and posts the results through the context. A
 * down error at any step ends the cycles, pauses, and hands control back to connect. Start
 * requests go to AgentStarters, whose finished threads are reaped before every cycle.
 */
#include "src/tavro/worker.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <variant>

#include "core/base/text.h"
#include "src/tavro/conn.h"
#include "src/tavro/context.h"
#include "src/tavro/polls.h"
#include "src/tavro/requests.h"
#include "src/tavro/screen_memory.h"
#include "src/tavro/start.h"

namespace trovik {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point then) { return std::chrono::duration<double>(Clock::now() - then).count(); }

// Back-dates a timer so that the next seconds_since check already exceeds its interval and the
// poll runs at once.
Clock::time_point seconds_before_now(double secs) {
  return Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs));
}

class Worker {
 public:
  Worker(TavroContext ctx, TavroRequestReceiver requests) : ctx_(std::move(ctx)), requests_(std::move(requests)) {}

  void run() {
    // A failed connect comes back to this check, so a stop or quit ends the loop; otherwise
    // connect is tried again.
    while (!ending()) {
      if (!connect()) continue;
      run_cycles();
    }
  }

 private:
  bool ending() const { return quit_ || ctx_.stop.stop_requested(); }

  TavroResult<Json> call(std::string_view method) const { return ctx_.call(method, Json::object()); }

  void post_state(TavroState state) const { ctx_.post(TavroUpdate::State{std::move(state)}); }

  // Ping with back-off, then the snapshot. True once up.
  bool connect() {
    const TavroTimings& t = ctx_.timings();
    double delay = t.ping_backoff_start;
    for (;;) {
      post_state(TavroState::connecting());
      auto ping = call("ping");
      if (ping) break;
      // A ping that failed because of a stop posts no down state.
      if (ending()) return false;
      post_state(TavroState::down(ping.error().text));
      if (!ctx_.pause(delay)) return false;
      delay = next_ping_backoff(delay, t);
    }
    auto result = call("session.snapshot");
    if (!result) {
      if (ending()) return false;
      post_state(TavroState::down(result.error().text));
      (void)ctx_.pause(t.snapshot_retry);
      return false;
    }
    const Json* member = json_member(*result, "snapshot");
    // A reply without a snapshot member is treated as a null snapshot: its version stays "?" and
    // it replaces no panes.
    Json snapshot = member ? *member : Json(nullptr);
    std::string version = "?";
    if (const std::string* v = json_string(snapshot, "version")) version = *v;
    if (const Json* agents = json_member(snapshot, "agents")) ctx_.shared->replace_panes(agent_pane_ids(*agents));
    post_state(TavroState::up(std::move(version)));
    ctx_.post(TavroUpdate::Snapshot{std::move(snapshot)});
    return true;
  }

  // Cycles until the connection goes down, a stop comes or the queue ends.
  void run_cycles() {
    // Integrations, back-dated by an hour, are polled on the first cycle; agents count from now,
    // so their first poll waits agents_every unless a refresh is requested.
    last_integrations_ = seconds_before_now(3600);
    last_agents_ = Clock::now();
    // The watched list outlives the connection: the screens the main thread
    // last asked for are read again at once, as it sends the list only when
    // the list changes.
    last_screens_ = seconds_before_now(ctx_.timings().screens_every + 5);
    // A new connection may come with a rebuilt herd: every screen counts as new.
    posted_screens_.clear();
    while (!ending()) {
      starters_.reap();
      if (cycle() == Cycle::down) {
        (void)ctx_.pause(ctx_.timings().down_pause);
        return;
      }
    }
  }

  std::vector<TavroRequest> take_batch() {
    std::vector<TavroRequest> batch;
    // Waiting up to request_wait for the first request is what paces the cycle; a disconnected
    // queue sets quit_, so the loops end after this cycle.
    auto first = requests_.recv_for(std::chrono::duration<double>(ctx_.timings().request_wait), ctx_.stop);
    if (first.status == RecvStatus::disconnected) quit_ = true;
    if (!first) return batch;
    batch.push_back(std::move(*first));
    while (auto more = requests_.try_recv()) batch.push_back(std::move(*more));
    return batch;
  }

  enum class Cycle { on, down };

  // One cycle.
  Cycle cycle() {
    std::vector<TavroRequest> batch = take_batch();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // The remaining requests of the batch are left undone once a stop or quit comes.
      if (ending()) return Cycle::on;
      RequestOutcome outcome = carry_out(batch[i]);
      if (outcome) {
        // A request that went through asks for a refresh, so poll_agents below lists the agents in
        // this same cycle.
        ctx_.shared->request_refresh();
      } else if (ending()) {
        return Cycle::on;
      } else if (is_down_error(outcome.error())) {
        // The failed request and all those after it are passed on as unfinished; a down error on
        // the third of five requests hands the last three to go_down.
        go_down(outcome.error(), std::span(batch).subspan(i));
        return Cycle::down;
      } else {
        // Any other failure becomes a notice, and the rest of the batch goes on.
        ctx_.notice(outcome.error().text);
      }
    }
    if (poll_integrations() == Cycle::down) return Cycle::down;
    if (poll_agents() == Cycle::down) return Cycle::down;
    return read_screens();
  }

  // The down path: Cycle::down, or nothing posted when a stop caused it. The
  // requests that did not go through are told to the user in one notice
  // rather than dropped in silence; a dropped screen list still counts as the
  // one last asked for.
  Cycle go_down(const TavroError& error, std::span<const TavroRequest> unfinished = {}) {
    // Returning Cycle::on on a stop lets run_cycles end through ending() instead of taking the
    // down pause.
    if (ending()) return Cycle::on;
    post_state(TavroState::down(error.text));
    for (const TavroRequest& request : unfinished) {
      // The last unsent screen list wins, so the next connection reads the screens that were asked
      // for.
      if (const auto* screens = std::get_if<TavroRequest::ReadScreens>(&request.value)) watch(screens->panes);
    }
    if (!unfinished.empty()) {
      if (std::optional<std::string> notice = lost_requests_notice(unfinished, error.delivery)) {
        ctx_.notice(std::move(*notice));
      }
    }
    return Cycle::down;
  }

  void watch(std::vector<std::string> panes) {
    watched_ = std::move(panes);
    posted_screens_.keep_only(watched_);
    // The back-dated timer makes a new list get read on the next pass instead of after the
    // interval.
    last_screens_ = seconds_before_now(ctx_.timings().screens_every + 5);
    if (debug_env()) std::fprintf(stderr, "[tavro] watch %s\n", watch_list_text(watched_).c_str());
  }

  RequestOutcome carry_out(const TavroRequest& request) {
    struct Visitor {
      Worker& w;
      RequestOutcome operator()(const TavroRequest::SendKeys& r) const { return send_keys_request(w.ctx_, r); }
      RequestOutcome operator()(const TavroRequest::Prompt& r) const { return prompt_request(w.ctx_, r); }
      RequestOutcome operator()(const TavroRequest::ReadScreens& r) const {
        w.watch(r.panes);
        return {};
      }
      RequestOutcome operator()(const TavroRequest::Focus& r) const { return focus_request(w.ctx_, r); }
      RequestOutcome operator()(const TavroRequest::Interrupt& r) const { return interrupt_request(w.ctx_, r); }
      RequestOutcome operator()(const TavroRequest::ClosePane& r) const { return close_pane_request(w.ctx_, r); }
      RequestOutcome operator()(const TavroRequest::StartAgent& r) const {
        auto launched = w.starters_.launch(w.ctx_, r);
        if (!launched) return std::unexpected(refusal(std::move(launched.error())));
        return {};
      }
    };
    return std::visit(Visitor{*this}, request.value);
  }

  Cycle poll_integrations() {
    if (seconds_since(last_integrations_) <= ctx_.timings().integrations_every) return Cycle::on;
    auto result = call("integration.list");
    if (!result) {
      if (ending()) return Cycle::on;
      if (is_down_error(result.error())) return go_down(result.error());
      // A failure that is not a down error posts an empty optional; the timer is still reset, so
      // the call is not repeated every cycle.
      ctx_.post(TavroUpdate::Integrations{std::nullopt});
    } else {
      const Json* entries = json_array(*result, "integrations");
      // A reply without an integrations array posts an empty list, which differs from the empty
      // optional a failed call posts.
      ctx_.post(TavroUpdate::Integrations{entries ? installed_integrations(*entries) : std::vector<std::string>{}});
    }
    last_integrations_ = Clock::now();
    return Cycle::on;
  }

  Cycle poll_agents() {
    // A pending refresh forces the poll whatever the timer says, and taking it clears it.
    const bool refresh = ctx_.shared->take_refresh();
    if (!refresh && seconds_since(last_agents_) <= ctx_.timings().agents_every) return Cycle::on;
    auto result = call("agent.list");
    // Whatever the failure: a multiplexer that cannot list its agents is of no use.
    if (!result) return go_down(result.error());
    const Json* member = json_member(*result, "agents");
    Json agents = member ? *member : Json::array();
    (void)ctx_.shared->update_panes(agent_pane_ids(agents));
    ctx_.post(TavroUpdate::Agents{std::move(agents)});
    last_agents_ = Clock::now();
    return Cycle::on;
  }

  // One pass over the watched screens. Every screen read is posted, but the
  // main thread is woken once for the whole pass, and only when a screen
  // changed since it was last posted: the bar's own repaints drain the rest,
  // and a quiet herd costs the window no extra frames.
  Cycle read_screens() {
    if (watched_.empty() || seconds_since(last_screens_) <= ctx_.timings().screens_every) return Cycle::on;
    const std::vector<std::string> panes = watched_;
    bool changed = false;
    std::optional<TavroError> down;
    for (const std::string& pane : panes) {
      auto screen = read_agent(ctx_.socket_path, pane, ctx_.timings().call_timeout, ctx_.stop);
      if (screen) {
        // changed() is called before the ||, so every screen updates the memory, not only those
        // read before the first change.
        changed = posted_screens_.changed(pane, *screen) || changed;
        ctx_.send_quietly(TavroUpdate::Screen{pane, std::move(screen->text), screen->revision});
      } else if (ending()) {
        break;
      } else if (screen.error().refused_with("not_found")) {
        ctx_.shared->request_refresh();
      } else if (is_down_error(screen.error())) {
        down = std::move(screen.error());
        break;
      } else if (debug_env()) {
        std::fprintf(stderr, "[tavro] read %s: %s\n", pane.c_str(), screen.error().text.c_str());
      }
    }
    if (changed) ctx_.wake();
    if (down) return go_down(*down);
    // A pass cut short by a stop keeps the old time, and a pass that went down never reaches this
    // line.
    if (!ending()) last_screens_ = Clock::now();
    return Cycle::on;
  }

  TavroContext ctx_;
  TavroRequestReceiver requests_;
  AgentStarters starters_;
  bool quit_ = false;
  std::vector<std::string> watched_;
  ScreenMemory posted_screens_;
  Clock::time_point last_integrations_{};
  Clock::time_point last_agents_{};
  Clock::time_point last_screens_{};
};

}  // namespace

double next_ping_backoff(double delay, const TavroTimings& timings) {
  // With a delay of 4, a factor of 2 and a cap of 5, this gives 5.
  return std::min(delay * timings.ping_backoff_factor, timings.ping_backoff_max);
}

std::string watch_list_text(const std::vector<std::string>& panes) {
  // An empty list gives "[]".
  std::string text = "[";
  for (std::size_t i = 0; i < panes.size(); ++i) {
    if (i > 0) text += ", ";
    text += '"';
    text += panes[i];
    text += '"';
  }
  text += ']';
  return text;
}

void run_tavro_worker(std::filesystem::path socket_path, TavroRequestReceiver requests, TavroUpdateSender updates,
                      TavroSharedPtr shared, WakeUi wake_ui, TavroOptions options, std::stop_token stop) {
  TavroContext ctx{std::move(socket_path), std::move(updates), std::move(shared), std::move(wake_ui),
                   std::move(options), std::move(stop)};
  // The worker owns the context and the receiver; run returns only once ending() holds.
  Worker(std::move(ctx), std::move(requests)).run();
}

}  // namespace trovik
