#include "src/tavro/events.h"

#include <array>
#include <chrono>
#include <string_view>

#include "src/tavro/conn.h"
#include "src/tavro/context.h"

namespace trovik {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::string_view, 11> kFixedEvents = {
    "pane.created",      "pane.closed",      "pane.exited",       "pane.agent_detected",
    "pane.updated",      "pane.moved",       "workspace.created", "workspace.closed",
    "workspace.renamed", "worktree.created", "worktree.removed",
};

// What ends one subscription.
enum class Ending { resubscribe, stop };

// Reads and forwards lines until the subscription has to be renewed.
Ending follow(const TavroContext& ctx, TavroConn& conn, const std::string& id, std::uint64_t generation) {
  const TavroTimings& t = ctx.timings();
  const Clock::time_point written = Clock::now();
  bool acknowledged = false;
  while (!ctx.stop.stop_requested()) {
    auto line = tavro_read_reply(conn);
    if (!line) {
      // A closed or broken connection, a line that cannot be read or is
      // longer than the cap: a fresh connection, as after any fault.
      if (line.error().kind == IoErrorKind::cancelled) return Ending::stop;
      if (line.error().kind != IoErrorKind::timed_out) return Ending::resubscribe;
      // Checked only when the connection is quiet: a steady stream of lines
      // postpones both tests.
      if (!acknowledged && std::chrono::duration<double>(Clock::now() - written).count() > t.events_ack_deadline) {
        return Ending::resubscribe;
      }
      if (ctx.shared->generation() != generation) return Ending::resubscribe;
      continue;
    }
    if (!line->has_value()) continue;
    const Json& value = **line;
    if (!value.is_object()) continue;
    if (!acknowledged) {
      const std::string* reply_id = json_string(value, "id");
      if (reply_id && *reply_id == id) {
        if (value.contains("error")) {
          ctx.shared->request_refresh();
          return Ending::resubscribe;
        }
        acknowledged = true;
        continue;
      }
    }
    if (value.contains("error")) {
      ctx.shared->request_refresh();
      return Ending::resubscribe;
    }
    if (value.contains("event")) {
      ctx.shared->request_refresh();
      ctx.post(TavroUpdate::Event{value});
    }
  }
  return Ending::stop;
}

}  // namespace

Json subscription_params(const std::vector<std::string>& panes) {
  Json subscriptions = Json::array();
  for (std::string_view type : kFixedEvents) subscriptions.push_back({{"type", type}});
  for (const std::string& pane : panes) {
    subscriptions.push_back({{"type", "pane.agent_status_changed"}, {"pane_id", pane}});
  }
  Json params = Json::object();
  params["subscriptions"] = std::move(subscriptions);
  return params;
}

void run_tavro_events(std::filesystem::path socket_path, TavroUpdateSender updates, TavroSharedPtr shared,
                      WakeUi wake_ui, TavroOptions options, std::stop_token stop) {
  const TavroContext ctx{std::move(socket_path), std::move(updates), std::move(shared), std::move(wake_ui),
                         std::move(options), std::move(stop)};
  const TavroTimings& t = ctx.timings();
  while (!ctx.stop.stop_requested()) {
    // Nothing reaches the main thread while the multiplexer is unreachable:
    // the worker reports the connection state.
    auto pipe = connect_pipe(ctx.socket_path);
    if (!pipe) {
      (void)ctx.pause(t.events_connect_retry);
      continue;
    }
    TavroConn conn(std::move(*pipe), t.events_read_timeout, ctx.stop);
    // The generation is read before the panes, so a change made meanwhile
    // shows later as a changed generation and is never lost.
    const std::uint64_t generation = ctx.shared->generation();
    const std::vector<std::string> panes = ctx.shared->panes();
    auto id = tavro_send_request(conn, "events.subscribe", subscription_params(panes));
    if (!id) {
      conn.close();
      (void)ctx.pause(t.events_write_retry);
      continue;
    }
    if (follow(ctx, conn, *id, generation) == Ending::stop) return;
    (void)ctx.pause(t.events_resubscribe);
    conn.close();
  }
}

}  // namespace trovik
