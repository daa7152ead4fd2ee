// One frame of the application's logic: the demo, the set-up probe, the
// multiplexer's and the tailer's updates, the note, the keys and answers,
// dropped skin files, the screen reads and "--shot", in that order.

#include <cstdio>
#include <iterator>

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "core/herd/attention.h"
#include "core/herd/herd_ops.h"
#include "core/herd/texts.h"
#include "src/base/dev_log.h"
#include "src/shade/app.h"
#include "src/shade/feeds.h"
#include "src/shade/answers.h"
#include "src/shade/keys.h"
#include "src/shade/skin_load.h"
#include "src/tavro/find.h"

namespace trovik {

namespace {

// Runs only while app.setup is set. The herd's down message depends on whether the executable is
// known and whether the install help has written its note. The first answer at the socket starts
// the feeds and replaces the herd with an empty, connecting one.
void probe_step(ShadeApp& app, UiHost& host, double now) {
  TavroSetup& setup = *app.setup;
  // Keep probing in an idle window.
  host.request_repaint_after(1.0);
  // Throttle: with last_probe 10.0, a frame at 10.5 returns because 11.0 > 10.5, while a frame at
  // 11.0 probes.
  if (setup.last_probe + 1.0 > now) return;
  setup.last_probe = now;
  if (!probe_tavro(setup.socket_path)) {
    // The executable is searched for again only after the install help wrote install_note; without
    // that note the state stays "not installed" and no search runs.
    if (setup.tavro_exe) {
      app.herd.state = TavroState::down("not running");
    } else if (!setup.install_note) {
      app.herd.state = TavroState::down("not installed");
    } else {
      setup.tavro_exe = find_tavro_exe();
      if (setup.tavro_exe) {
        setup.install_note = "installed \u00b7 Tavro is starting in that terminal";
        app.herd.state = TavroState::down("not running");
      } else {
        app.herd.state = TavroState::down("not installed");
      }
    }
    return;
  }
  // Copied before app.setup.reset() below destroys the set-up state that holds it.
  const std::filesystem::path socket_path = setup.socket_path;
  dev_log("setup", Json{{"live", to_lossy_utf8(socket_path.native())}});
  app.socket_path = socket_path;
  // A refused thread leaves the probe armed for the next second.
  if (!start_feeds(app, host.wake_ui())) return;
  // The herd is emptied so that only what the new feed reports is shown; the state reads
  // connecting until the worker sends a State update.
  app.setup.reset();
  app.herd.state = TavroState::connecting();
  app.herd.agents.clear();
  app.herd.front.reset();
  app.herd.notice.reset();
  app.herd.workspaces.clear();
  note(app, "tavro is up \u00b7 start an agent in a Tavro pane, or + AGENT", now);
}

bool same_integrations(const std::optional<std::vector<std::string>>& a,
                       const std::optional<std::vector<std::string>>& b) {
  // Optional comparison: two absent lists are equal, but an absent list and an empty one differ.
  return a == b;
}

// Applies one worker update, chosen at compile time by the variant alternative it holds.
void apply_update(ShadeApp& app, TavroUpdate& update, double now) {
  std::visit(
      [&](auto& u) {
        using T = std::decay_t<decltype(u)>;
        if constexpr (std::is_same_v<T, TavroUpdate::State>) {
          // Only changes of the link state are logged, so repeated identical states add nothing to
          // the log.
          if (!(u.state == app.herd.state)) dev_log("tavro", Json{{"link", connection_label(u.state)}});
          app.herd.state = std::move(u.state);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Snapshot>) {
          const Json* panes = json_array(u.snapshot, "panes");
          // Without a "panes" array the folders are emptied rather than left as they were.
          app.workspace_folders = panes ? workspace_folders(*panes) : std::vector<WorkspaceFolder>{};
          apply_snapshot(app.herd, u.snapshot, now);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Agents>) {
          sync_agents(app.herd, u.agents, now);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Event>) {
          apply_event(app.herd, u.event, now);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Screen>) {
          set_agent_screen(app.herd, u.pane, u.text, u.revision, 40);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Integrations>) {
          if (!same_integrations(u.targets, app.integrations)) {
            dev_log("installed", Json{{"kinds", u.targets ? Json(*u.targets) : Json()}});
          }
          app.integrations = std::move(u.targets);
        } else if constexpr (std::is_same_v<T, TavroUpdate::Notice>) {
          // The notice lasts 8 seconds; shade_logic clears it once now passes note_until.
          app.herd.notice = std::move(u.text);
          app.note_until = now + 8.0;
        }
      },
      update.value);
}

// Empties the update channel each frame; shade_logic calls it only when both channel ends exist.
void drain_tavro(ShadeApp& app, double now) {
  while (true) {
    auto received = app.tavro_rx->try_recv();
    if (!received) return;
    apply_update(app, *received, now);
  }
}

void drop_stale_drafts(ShadeApp& app) {
  // Drafts of panes no longer in the herd are dropped each frame, after the updates that may have
  // removed agents.
  std::erase_if(app.drafts, [&](const auto& entry) { return find_agent(app.herd, entry.first) == nullptr; });
}

// First applies the tailer's conversations, then sends new targets only when they differ from the
// last set sent.
void transcripts_step(ShadeApp& app) {
  while (true) {
    auto received = app.tail->try_recv();
    if (!received) break;
    set_agent_turns(app.herd, received->pane_id, std::move(received->turns));
  }
  TailRequest targets = tail_targets(app.herd);
  if (targets == app.tail_sent) return;
  (void)app.tail->send(targets);
  app.tail_sent = std::move(targets);
}

// Agents that need the user come first, then the front agent unless it is already listed; the list
// is sent only when it changed.
void screen_reads_step(ShadeApp& app) {
  std::vector<std::string> panes;
  for (const Agent& agent : needing_agents(app.herd)) panes.push_back(agent.pane_id);
  if (auto front = front_agent(app.herd); front && std::ranges::find(panes, *front) == panes.end()) {
    panes.push_back(*front);
  }
  if (panes == app.read_sent) return;
  // Recorded even when no channel exists, so an unchanged list is not sent later.
  app.read_sent = panes;
  if (app.tavro_tx) (void)app.tavro_tx->send(TavroRequest::ReadScreens{std::move(panes)});
}

void shot_step(ShadeApp& app, UiHost& host, double now) {
  const std::string& path = *app.options.shot;
  // Asks for the screenshot once, after 2.4 seconds of host time.
  if (now > 2.4 && !app.shot_requested) {
    host.send(TakeScreenshot{});
    app.shot_requested = true;
  }
  // The Screenshot event can arrive on a later frame; every one received is saved to the same
  // path.
  for (const GuiEvent& event : host.events()) {
    const auto* shot = std::get_if<Screenshot>(&event);
    if (!shot) continue;
    std::expected<void, std::string> saved;
    // The extension picks the format. Any other name gives an error on stderr, yet the shot still
    // counts as done, so the window closes either way.
    if (has_extension(path, "png")) {
      saved = save_png(path, shot->image);
    } else if (has_extension(path, "bmp")) {
      saved = save_bmp(path, shot->image);
    } else {
      saved = std::unexpected(std::string("the file name must end in .png or .bmp"));
    }
    if (saved) {
      std::printf("saved %s (%dx%d)\n", path.c_str(), shot->image.width, shot->image.height);
      std::fflush(stdout);
    } else {
      std::fprintf(stderr, "could not save %s: %s\n", path.c_str(), saved.error().c_str());
    }
    app.shot_done = true;
  }
  // CloseWindow is sent on every frame once the shot is done.
  if (app.shot_done) host.send(CloseWindow{});
}

}  // namespace

// Order matters: the probe can start the feeds before the drain, so the new feed is drained in the
// same frame, and screen reads come after the keys, which may move the front.
void shade_logic(ShadeApp& app, UiHost& host) {
  const double now = host.now();
  if (app.demo) demo_tick(*app.demo, app.herd, now);
  if (app.setup) probe_step(app, host, now);
  if (app.tavro_tx && app.tavro_rx) drain_tavro(app, now);
  drop_stale_drafts(app);
  if (app.tail) transcripts_step(app);
  // An expired notice is cleared here, and the deadline goes back to kNever until a new note sets
  // it.
  if (now > app.note_until) {
    app.herd.notice.reset();
    app.note_until = kNever;
  }
  // Keys are skipped while a text widget has focus, so typing a draft never answers an agent.
  if (!host.widget_has_keyboard_focus()) apply_keys(app, host, now);
  send_due_answers(app, now);
  take_dropped_skins(app, host, now);
  screen_reads_step(app);
  if (app.options.shot) shot_step(app, host, now);
  // A repaint every 0.033 seconds keeps the channels polled even without input.
  host.request_repaint_after(0.033);
}

}  // namespace trovik
