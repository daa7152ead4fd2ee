// trovik's entry: version and help, the command line, one run per folder,
// dev mode and the "launch" event, the settings, then the window and its
// frame loop.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/dev_log.h"
#include "src/gui/shell.h"
#include "src/platform/env.h"
#include "src/platform/paths.h"
#include "src/shade/build_info.h"
#include "src/shade/launch_options.h"
#include "src/shade/one_run.h"
#include "src/shade/settings.h"
#include "src/shade/ui/gui_app.h"

namespace {

// Printed by --help after the version line.
constexpr std::string_view kUsage =
    "usage: trovik [--demo] [--skin FILE.wsz] [--phone] [--phone-bind ADDR:PORT] [--link RELAY] [--open] [--dev]";

}  // namespace

int main(int argc, char** argv) {
  using namespace trovik;
  // Only the first argument is checked for version or help, so "--demo --version" goes on to the
  // normal parse.
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "-V" || first == "--version") {
    // %.*s with an explicit length, because a string_view need not end in a null character.
    std::printf("trovik %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
    return 0;
  }
  if (first == "-h" || first == "--help") {
    std::printf("trovik %.*s: a compact bar for your herd of coding agents\n\n%.*s\n", static_cast<int>(kVersion.size()),
                kVersion.data(), static_cast<int>(kUsage.size()), kUsage.data());
    return 0;
  }

  // argv[0] is left out; with argc of 1 the list is empty.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  CommandLine command_line = parse_command_line(args);
  // Before anything is read or saved: held until the process ends.
  auto one_run = hold_one_run();
  // Failing to hold the single run ends the process with 1 before the dev log or the settings are
  // touched.
  if (!one_run) {
    std::fprintf(stderr, "%s\n", one_run.error().c_str());
    return 1;
  }
  // Troubles are not fatal: they are printed here and later moved into the app.
  for (const std::string& trouble : one_run->troubles) std::fprintf(stderr, "trovik: %s\n", trouble.c_str());
  const auto dev_env = platform::process_env("TROVIK_DEV");
  // dev_mode_on gets nullptr when TROVIK_DEV is unset.
  const bool dev = dev_mode_on(command_line.dev, dev_env ? dev_env->c_str() : nullptr);
  auto log = open_dev_log(dev, platform::state_dir());
  // A dev log that cannot be opened is reported, but the program goes on; a success with no path
  // prints nothing.
  if (!log) {
    std::fprintf(stderr, "trovik: %s\n", log.error().c_str());
  } else if (*log) {
    std::fprintf(stderr, "trovik: dev log at %s\n", (*log)->c_str());
  }
  const LaunchOptions& options = command_line.options;
  // "link" records only whether a relay was given, not which relay.
  dev_log("launch", Json{{"version", std::string(kVersion)},
                         {"build", build_description()},
                         {"os", std::string(build_os())},
                         {"voice", true},
                         {"moonshine", false},
                         {"demo", options.demo},
                         {"phone", options.phone},
                         {"link", options.link.has_value()}});

  LoadedSettings<ShadeSettings> settings = load_shade_settings();
  // The lambda moves the options, the settings and the troubles out of this frame, so it gives the
  // app its values only on its first call.
  auto make_app = [&](GuiContext& gui) -> std::unique_ptr<GuiApp> {
    return make_gui_app(gui, std::move(command_line.options), std::move(settings), std::move(one_run->troubles));
  };
  auto ran = run_gui("TROVIK", trovik_window(), make_app);
  // A failure of the window or its loop is printed and turned into exit code 1.
  if (!ran) {
    std::fprintf(stderr, "trovik: %s\n", ran.error().c_str());
    return 1;
  }
  return 0;
}
