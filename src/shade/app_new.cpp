// Building the application object once the window and its GL context exist.

#include "core/base/utf8.h"
#include "core/herd/demo.h"
#include "src/shade/app.h"
#include "src/shade/feeds.h"
#include "src/shade/skin_load.h"
#include "src/shade/socket_path.h"
#include "src/tavro/find.h"

namespace trovik {

std::unique_ptr<ShadeApp> make_shade_app(UiHost& host, LaunchOptions options, ShadeSettings settings) {
  auto app = std::make_unique<ShadeApp>();
  app->settings = std::move(settings);
  app->options = std::move(options);

  // Look: the built-in look of the setting; a stored skin replaces it once
  // it has loaded.
  app->palette = look_palette(app->settings.skin);
  host.apply_visuals(app->palette);
  host.set_zoom(app->settings.zoom * 0.8f);

  app->socket_path = tavro_socket_path();
  if (app->options.demo) {
    app->herd = demo_herd(0.0);
    app->demo = DemoScript{};
    app->demo->quiet = app->options.quiet;
  } else if (probe_tavro(app->socket_path) && start_feeds(*app, host.wake_ui())) {
    app->herd.state = TavroState::connecting();
  } else {
    // Silent, or the system refused a thread: the frame probes again each second.
    auto exe = find_tavro_exe();
    app->herd.state = TavroState::down(exe ? "not running" : "not installed");
    app->setup = TavroSetup{app->socket_path, std::move(exe), std::nullopt, 0.0};
  }

  app->voice_settings = read_voice_settings();
  app->model_text = to_lossy_utf8(app->voice_settings.model.native());
  load_start_skin(*app, host, 0.0);
  app->expanded = app->options.open || app->setup.has_value();
  return app;
}

}  // namespace trovik
