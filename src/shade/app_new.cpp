// Building the application object once the window and its GL context exist.

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "core/herd/demo.h"
#include "core/herd/herd_ops.h"
#include "src/shade/app.h"
#include "src/shade/skin_load.h"
#include "src/shade/socket_path.h"
#include "src/tavro/find.h"
#include "src/tavro/probe.h"

namespace trovik {

std::unique_ptr<ShadeApp> make_shade_app(UiHost& host, LaunchOptions options,
                                         LoadedSettings<ShadeSettings> settings,
                                         std::vector<std::string> start_notes) {
  auto app = std::make_unique<ShadeApp>();
  app->config.troubles.untold = std::move(start_notes);
  app->config.adopt(std::move(settings));
  app->config.options = std::move(options);

  // Look: the built-in look of the setting; a stored skin replaces it once
  // it has loaded.
  wear_palette(app->look, host, look_palette(app->config.settings.skin), PaletteSource::look);
  host.set_zoom(gui_zoom_factor(app->config.settings.zoom));

  const std::filesystem::path socket_path = tavro_socket_path();
  const TavroProbe probe = app->config.options.demo ? TavroProbe{} : probe_tavro_socket(socket_path);
  const std::expected<void, std::string> started = probe.outcome == ProbeOutcome::running
                                                       ? start_live_feed(app->feed, socket_path, host.wake_ui())
                                                       : std::unexpected(std::string());
  if (app->config.options.demo) {
    app->herd = demo_herd(0.0);
    DemoScript script;
    script.quiet = app->config.options.quiet;
    app->feed.mode = std::move(script);
  } else if (started) {
    set_tavro_state(app->herd, TavroState::connecting());
  } else {
    // Silent, or the system refused a thread: the frame probes again each second.
    // A socket that starting tavro would not mend, or a refused thread while
    // tavro runs, is named from the first frame.
    auto exe = find_tavro_exe();
    if (probe.outcome == ProbeOutcome::unusable) {
      set_tavro_state(app->herd, TavroState::down(probe.problem));
    } else if (probe.outcome == ProbeOutcome::running) {
      set_tavro_state(app->herd, TavroState::down(started.error()));
    } else {
      set_tavro_state(app->herd, TavroState::down(exe ? "not running" : "not installed"));
    }
    app->feed.mode = TavroSetup{socket_path, std::move(exe), std::nullopt, 0.0};
  }

  app->config.adopt(load_voice_settings());
  app->config.show_model();
  rebuild_phone_theme(*app);
  load_start_skin(*app, host, 0.0);
  if (app->config.options.phone || app->config.settings.phone) set_phone_server(*app, host, true, 0.0);
  // "--link" wins over the stored relay; set_link trims and checks both.
  const std::optional<std::string>& link_arg = app->config.options.link;
  if (link_arg && !trim(*link_arg).empty()) {
    set_link(*app, host, *link_arg, 0.0);
  } else if (!trim(app->config.settings.link_url).empty()) {
    set_link(*app, host, app->config.settings.link_url, 0.0);
  }
  app->view.expanded = app->config.options.open || app->feed.setup() != nullptr;
  return app;
}

}  // namespace trovik
