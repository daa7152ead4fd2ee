// One frame of the application's logic: every part's step, in order. A new
// channel to drain or a new per-frame step is one line here, at its place.

#include <cstdio>

#include "core/base/text.h"
#include "src/image/encode.h"

#include "src/shade/answer_commands.h"
#include "src/shade/app.h"
#include "src/shade/herd_feed.h"
#include "src/shade/keys.h"
#include "src/shade/phone_step.h"
#include "src/shade/skin_load.h"
#include "src/shade/voice_step.h"

namespace trovik {

namespace {

void shot_step(ShadeApp& app, UiHost& host, double now) {
  if (!app.config.options.shot) return;
  const std::string& path = *app.config.options.shot;
  if (now > 2.4 && !app.shot.requested) {
    host.send(TakeScreenshot{});
    app.shot.requested = true;
  }
  for (const GuiEvent& event : host.events()) {
    const auto* shot = std::get_if<Screenshot>(&event);
    if (!shot) continue;
    std::expected<void, std::string> saved;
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
    app.shot.done = true;
  }
  if (app.shot.done) host.send(CloseWindow{});
}

}  // namespace

void shade_logic(ShadeApp& app, UiHost& host) {
  const double now = host.now();
  tick_demo(app.feed, app.herd, now);
  probe_step(app, host, now);
  drain_tavro_updates(app, now);
  drop_stale_drafts(app.view, app.herd);
  follow_transcripts(app.feed, app.herd);
  expire_note(app.herd, app.notes, now);
  if (auto told = take_settings_notes(app.config.troubles)) note(app, *told, now);
  apply_keys(app, host, now);
  announce_step(app, now);
  voice_step(app, host, now);
  // Phone actions, then the relay's updates, are drained and carried out here.
  apply_phone_actions(app, now);
  apply_link_updates(app, now);
  send_due_answers(app, now);
  // The inbox is published to phones and the relay (with its notifications) here.
  publish_inbox(app, now);
  notify_relay(app);
  take_dropped_skins(app, host, now);
  request_screens(app.feed, app.herd);
  shot_step(app, host, now);
  host.request_repaint_after(0.033);
}

}  // namespace trovik
