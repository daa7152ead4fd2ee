#pragma once
// Running a command in a new terminal window: how the multiplexer's own
// interface is brought up when no terminal shows it.

#include <optional>
#include <string>
#include <vector>

namespace trovik {

// One terminal to try: the program and the words put before the command.
struct TerminalCandidate {
  std::string program;
  std::vector<std::string> before;
};

// In order: $TERMINAL with "-e" (when set and valid UTF-8),
// x-terminal-emulator -e, kitty, alacritty -e, xterm -e.
[[nodiscard]] std::vector<TerminalCandidate> terminal_candidates();

// The name of a terminal program: the last component of its path, or the
// text itself when it has none.
[[nodiscard]] std::string terminal_name(const std::string& program);

// Starts `command` (a list of words, the program first; each stays one
// argument) in the first terminal that starts, without waiting for it, and
// returns that terminal's name; else open_console's outcome.
[[nodiscard]] std::optional<std::string> open_terminal(const std::vector<std::string>& command);

// The last resort when no terminal starts. There is no console window to
// open here, so this gives nothing.
[[nodiscard]] std::optional<std::string> open_console(const std::vector<std::string>& command);

}  // namespace trovik
