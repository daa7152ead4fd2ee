/*
 * Carries out the set-up help's buttons while the feed has a TavroSetup. INSTALL and START share
 * one path. With a known multiplexer executable the terminal opens on it; otherwise an install
 * script is written and the terminal opens on that. The resulting sentence is logged and kept as
 * the setup's install note. COPY only fills the clipboard, and TRY THE DEMO swaps in the demo feed
 * and herd.
 */
#include "src/shade/setup_press.h"

#include <fmt/format.h>

#include "core/herd/demo.h"
#include "src/base/dev_log.h"
#include "src/platform/file_io.h"
#include "src/platform/paths.h"
#include "src/tavro/terminal.h"

namespace trovik {

std::string installer_command() { return fmt::format("curl -fsSL {} | sh", kTavroInstallerUrl); }

std::filesystem::path install_script_path() { return platform::state_dir() / "install-tavro.sh"; }

namespace {

// Install, then start the multiplexer; the shell that follows keeps the
// window open, so a failed download or install stays readable.
std::expected<std::filesystem::path, std::string> write_install_script() {
  const std::filesystem::path script = install_script_path();
  // The folder is made private before the script lands in it, since the terminal runs whatever
  // file is at this path. If that fails, its error is returned and no terminal opens.
  if (auto folder = platform::ensure_private_folder(script.parent_path()); !folder) {
    return std::unexpected(folder.error());
  }
  // The doubled braces are fmt escapes that leave ${SHELL:-/bin/sh} in the script, so the final
  // exec falls back to /bin/sh when SHELL is unset.
  const std::string text = fmt::format("#!/bin/sh\n{}\ntavro\nexec \"${{SHELL:-/bin/sh}}\"\n", installer_command());
  // Mode 0700 lets the terminal run the script directly as its one argument.
  if (auto written = platform::write_file_atomic(script, text, 0700); !written) return std::unexpected(written.error());
  return script;
}

std::string run_in_terminal(const std::optional<std::string>& exe) {
  // A known executable skips the installer, and the terminal just starts it.
  if (exe) {
    const std::optional<std::string> terminal = open_terminal({*exe});
    return terminal ? fmt::format("opened {} on tavro \u00b7 the bar connects when it is up", *terminal)
                    : fmt::format("no terminal found \u00b7 run {} yourself", *exe);
  }
  const auto script = write_install_script();
  if (!script) {
    return fmt::format("could not write the install script: {} \u00b7 COPY the command and run it yourself",
                       script.error());
  }
  const std::optional<std::string> terminal = open_terminal({script->string()});
  return terminal ? fmt::format("installing in {} \u00b7 the bar connects when Tavro starts", *terminal)
                  : "no terminal found \u00b7 COPY the command and run it yourself";
}

}  // namespace

void apply_setup_press(ShadeApp& app, UiHost& host, SetupPress press, double now) {
  TavroSetup* setup = app.feed.setup();
  // Checking none here too means a frame without a press makes no log entry or note.
  if (!setup || press == SetupPress::none) return;
  const std::optional<std::string> exe =
      setup->tavro_exe ? std::optional<std::string>(setup->tavro_exe->string()) : std::nullopt;
  switch (press) {
    case SetupPress::install:
    case SetupPress::start: {
      const std::string said = run_in_terminal(exe);
      dev_log("setup", Json{{"bin", exe ? Json(*exe) : Json()}, {"said", said}});
      setup->install_note = said;
      break;
    }
    case SetupPress::copy:
      // When the executable is known, its path is copied in place of the installer command.
      host.copy_text(exe ? *exe : installer_command());
      note(app, "copied", now);
      break;
    case SetupPress::demo: {
      DemoScript script;
      // The demo keeps the user's quiet option.
      script.quiet = app.config.options.quiet;
      app.feed.mode = std::move(script);
      // A new herd comes with a revision of its own.
      app.herd = demo_herd(now);
      note(app, "this is the demo herd \u00b7 start TROVIK again with Tavro running for yours", now);
      break;
    }
    // Unreachable after the early return; it is listed so that the switch names every enumerator.
    case SetupPress::none: break;
  }
}

}  // namespace trovik
