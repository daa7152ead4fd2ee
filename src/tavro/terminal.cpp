/*
 * Runs a command in a new terminal window. Terminal programs are tried in a fixed order, each
 * given its own leading words and then the command, until one spawns detached. The file name of
 * the terminal that started is returned, and when none starts, the console fallback gives nothing.
 */
#include "src/tavro/terminal.h"

#include "core/base/utf8.h"
#include "src/platform/env.h"
#include "src/platform/process.h"

#include <filesystem>

namespace trovik {

std::vector<TerminalCandidate> terminal_candidates() {
  std::vector<TerminalCandidate> out;
  if (auto term = platform::process_env("TERMINAL"); term && is_valid_utf8(*term)) out.push_back({*term, {"-e"}});
  out.push_back({"x-terminal-emulator", {"-e"}});
  // kitty takes the command words directly, so it gets no leading words.
  out.push_back({"kitty", {}});
  out.push_back({"alacritty", {"-e"}});
  out.push_back({"xterm", {"-e"}});
  return out;
}

std::string terminal_name(const std::string& program) {
  const std::filesystem::path path(program);
  const std::string name = path.filename().string();
  // A path with an empty file name, such as one ending in a separator, falls back to the text as
  // given; "/usr/bin/xterm" gives "xterm".
  return name.empty() ? program : to_lossy_utf8(name);
}

std::optional<std::string> open_terminal(const std::vector<std::string>& command) {
  for (const auto& candidate : terminal_candidates()) {
    std::vector<std::string> argv;
    argv.push_back(candidate.program);
    argv.insert(argv.end(), candidate.before.begin(), candidate.before.end());
    argv.insert(argv.end(), command.begin(), command.end());
    if (platform::spawn_detached(argv)) return terminal_name(candidate.program);
  }
  return open_console(command);
}

std::optional<std::string> open_console(const std::vector<std::string>& /*command*/) {
  // No console window of its own exists here; the terminals above are the
  // only windows that can run the command.
  return std::nullopt;
}

}  // namespace trovik
