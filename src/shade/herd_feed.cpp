/*
 * Keeps the herd current through HerdFeed's mode: the demo script ticks, set-up probes the socket
 * once a second, and the live mode owns the worker and tailer threads with their channel ends.
 * probe_step turns set-up into live through start_live_feed, which replaces the mode only once
 * every thread has started. Each frame, drain_tavro_updates applies the worker's updates,
 * follow_transcripts trades turns and targets with the tailer, and request_screens asks for the
 * screens of the agents that need the user. Each step returns at once outside its mode.
 */
#include "src/shade/herd_feed.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/base/utf8.h"
#include "core/herd/attention.h"
#include "core/herd/herd_ops.h"
#include "core/herd/screen.h"
#include "core/herd/texts.h"
#include "src/base/dev_log.h"
#include "src/shade/app.h"
#include "src/tavro/conn.h"
#include "src/tavro/find.h"
#include "src/tavro/probe.h"

namespace trovik {

namespace {

// Applies one worker update. The link state goes through set_tavro_state, while integrations and
// workspace folders are kept on the live feed.
void apply_update(ShadeApp& app, LiveFeed& live, TavroUpdate& update, double now) {
  std::visit(
      [&](auto& u) {
        using T = std::decay_t<decltype(u)>;
        if constexpr (std::is_same_v<T, TavroUpdate::State>) {
          if (!(u.state == app.herd.state)) dev_log("tavro", Json{{"link", connection_label(u.state)}});
          set_tavro_state(app.herd, std::move(u.state));
        } else if constexpr (std::is_same_v<T, TavroUpdate::Snapshot>) {
          const Json* panes = json_array(u.snapshot, "panes");
          // Without a "panes" array the folders are emptied.
          live.workspace_folders = panes ? workspace_folders(*panes) : std::vector<WorkspaceFolder>{};
          apply_snapshot(app.herd, u.snapshot, now);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Agents>) {
          sync_agents(app.herd, u.agents, now);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Event>) {
          apply_event(app.herd, u.event, now);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Screen>) {
          set_agent_screen(app.herd, u.pane, u.text, u.revision, kScreenLinesKept);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Integrations>) {
          // Optional comparison: an absent list and an empty one differ, so switching between them
          // is logged.
          if (u.targets != live.integrations) {
            dev_log("installed", Json{{"kinds", u.targets ? Json(*u.targets) : Json()}});
          }
          live.integrations = std::move(u.targets);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Notice>) {
          // Unlike a note, not logged.
          show_note(app.herd, app.notes, std::move(u.text), now + 8.0);
        }
      },
      update.value);
}

}  // namespace

// False in demo or set-up mode, or when the channel refuses the request.
bool HerdFeed::send(TavroRequest request) const {
  const LiveFeed* feed = live();
  return feed && feed->requests.send(std::move(request)).has_value();
}

bool probe_tavro(const std::filesystem::path& socket_path) {
  // Only a running multiplexer counts; an unusable socket and a missing one both give false.
  return probe_tavro_socket(socket_path).outcome == ProbeOutcome::running;
}

std::expected<void, std::string> start_live_feed(HerdFeed& feed, const std::filesystem::path& socket_path,
                                                 const WakeUi& wake_ui) {
  auto [requests_tx, requests_rx] = make_channel<TavroRequest>();
  auto [updates_tx, updates_rx] = make_channel<TavroUpdate>();
  // The feed is built locally, so on failure feed.mode is untouched and the handles of any thread
  // that did start are destroyed with it.
  LiveFeed live;
  live.socket_path = socket_path;
  try {
    live.threads = TavroThreads::start(socket_path, std::move(requests_rx), updates_tx, wake_ui);
    live.tail = TailWorker::start(wake_ui);
  } catch (const std::system_error& e) {
    // The handles stop whatever did start; the caller tries again later.
    return std::unexpected(fmt::format("cannot watch tavro: a thread could not start ({})", e.what()));
  }
  live.requests = std::move(requests_tx);
  live.updates = std::move(updates_rx);
  // Replacing the mode destroys the previous alternative, including any set-up state.
  feed.mode = std::move(live);
  return {};
}

void tick_demo(HerdFeed& feed, Herd& herd, double now) {
  if (DemoScript* demo = feed.demo()) demo_tick(*demo, herd, now);
}

void probe_step(ShadeApp& app, UiHost& host, double now) {
  TavroSetup* setup = app.feed.setup();
  if (!setup) return;
  // Keep probing in an idle window.
  host.request_repaint_after(1.0);
  // Worked example: with last_probe 10.0, frames before 11.0 return here, and the frame at 11.0
  // probes.
  if (setup->last_probe + 1.0 > now) return;
  setup->last_probe = now;
  const TavroProbe probe = probe_tavro_socket(setup->socket_path);
  if (probe.outcome == ProbeOutcome::unusable) {
    // Starting tavro would not mend this: say what is wrong instead.
    set_tavro_state(app.herd, TavroState::down(probe.problem));
    return;
  }
  if (probe.outcome == ProbeOutcome::not_running) {
    if (setup->tavro_exe) {
      set_tavro_state(app.herd, TavroState::down("not running"));
    } else if (!setup->install_note) {
      set_tavro_state(app.herd, TavroState::down("not installed"));
    } else {
      setup->tavro_exe = find_tavro_exe();
      if (setup->tavro_exe) {
        setup->install_note = "installed \u00b7 Tavro is starting in that terminal";
        set_tavro_state(app.herd, TavroState::down("not running"));
      } else {
        set_tavro_state(app.herd, TavroState::down("not installed"));
      }
    }
    return;
  }
  // Copied because start_live_feed replaces the mode, which destroys the set-up state that `setup`
  // points into.
  const std::filesystem::path socket_path = setup->socket_path;
  dev_log("setup", Json{{"live", to_lossy_utf8(socket_path.native())}});
  // A refused thread leaves the probe armed for the next second; the bar
  // says why meanwhile, for tavro does run.
  if (auto started = start_live_feed(app.feed, socket_path, host.wake_ui()); !started) {
    set_tavro_state(app.herd, TavroState::down(started.error()));
    return;
  }
  // The herd starts empty and connecting, so only what the new feed reports is shown.
  app.herd.state = TavroState::connecting();
  app.herd.agents.clear();
  app.herd.front.reset();
  app.herd.notice.reset();
  app.herd.workspaces.clear();
  herd_changed(app.herd);
  note(app, "tavro is up \u00b7 start an agent in a Tavro pane, or + AGENT", now);
}

void drain_tavro_updates(ShadeApp& app, double now) {
  LiveFeed* live = app.feed.live();
  if (!live) return;
  while (auto received = live->updates.try_recv()) apply_update(app, *live, *received, now);
}

void follow_transcripts(HerdFeed& feed, Herd& herd) {
  LiveFeed* live = feed.live();
  if (!live) return;
  while (auto received = live->tail.try_recv()) set_agent_turns(herd, received->pane_id, std::move(received->turns));
  // The targets follow from the herd alone: derived again only when it changed.
  if (live->tail_revision == herd.revision) return;
  live->tail_revision = herd.revision;
  TailRequest targets = tail_targets(herd);
  if (targets == live->tail_sent) return;
  (void)live->tail.send(targets);
  // Recorded even when the send failed, so it is not repeated until the targets change.
  live->tail_sent = std::move(targets);
}

void request_screens(HerdFeed& feed, const Herd& herd) {
  std::vector<std::string> panes;
  for (const Agent& agent : needing_agents(herd)) panes.push_back(agent.pane_id);
  // The front agent is added after the needing ones unless it is already among them.
  if (auto front = front_agent(herd); front && std::ranges::find(panes, *front) == panes.end()) {
    panes.push_back(*front);
  }
  if (panes == feed.read_sent) return;
  // read_sent is kept in every mode. In demo mode the list is recorded and the send fails quietly,
  // and it is not retried until the list changes.
  feed.read_sent = panes;
  (void)feed.send(TavroRequest::ReadScreens{std::move(panes)});
}

}  // namespace trovik
