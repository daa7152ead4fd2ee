#include "src/shade/setup_press.h"

#include <fmt/format.h>

#include "core/herd/demo.h"
#include "src/base/dev_log.h"
#include "src/tavro/terminal.h"

namespace trovik {

std::string installer_command() { return fmt::format("curl -fsSL {} | sh", kTavroInstallerUrl); }

void apply_setup_press(ShadeApp& app, UiHost& host, SetupPress press, double now) {
  TavroSetup* setup = app.feed.setup();
  if (!setup || press == SetupPress::none) return;
  const std::optional<std::string> exe =
      setup->tavro_exe ? std::optional<std::string>(setup->tavro_exe->string()) : std::nullopt;
  switch (press) {
    case SetupPress::install:
    case SetupPress::start: {
      std::string said;
      if (exe) {
        const std::optional<std::string> terminal = open_terminal({*exe});
        said = terminal ? fmt::format("opened {} on tavro \u00b7 the bar connects when it is up", *terminal)
                        : fmt::format("no terminal found \u00b7 run {} yourself", *exe);
      } else {
        // Install, then start the multiplexer; the shell that follows keeps
        // the window open, so a failed download or install stays readable.
        const std::optional<std::string> terminal = open_terminal(
            {"sh", "-c", fmt::format("{}; tavro; exec \"${{SHELL:-/bin/sh}}\"", installer_command())});
        said = terminal ? fmt::format("installing in {} \u00b7 the bar connects when Tavro starts", *terminal)
                        : "no terminal found \u00b7 COPY the command and run it yourself";
      }
      dev_log("setup", Json{{"bin", exe ? Json(*exe) : Json()}, {"said", said}});
      setup->install_note = said;
      break;
    }
    case SetupPress::copy:
      host.copy_text(exe ? *exe : installer_command());
      note(app, "copied", now);
      break;
    case SetupPress::demo: {
      DemoScript script;
      script.quiet = app.config.options.quiet;
      app.feed.mode = std::move(script);
      // A new herd comes with a revision of its own.
      app.herd = demo_herd(now);
      note(app, "this is the demo herd \u00b7 start TROVIK again with Tavro running for yours", now);
      break;
    }
    case SetupPress::none: break;
  }
}

}  // namespace trovik
