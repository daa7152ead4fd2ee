#pragma once
// The command line: switches and options matched exactly, a later occurrence
// replacing an earlier one, unknown arguments ignored.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trovik {

struct LaunchOptions {
  std::optional<std::string> shot;
  std::optional<std::string> skin;
  std::optional<std::string> phone_bind;
  std::optional<std::string> link;
  bool demo = false;
  bool record = false;
  bool quiet = false;
  bool open = false;
  bool phone = false;
};

struct CommandLine {
  LaunchOptions options;
  bool dev = false;  // "--dev"; decides dev mode, not kept in the options
};

// `args` are the arguments after the program name.
[[nodiscard]] CommandLine parse_command_line(std::span<const std::string_view> args);

// Dev mode: "--dev", or TROVIK_DEV holding valid UTF-8 that is neither empty
// nor exactly "0". `env_value` is null when the variable is unset.
[[nodiscard]] bool dev_mode_on(bool dev_switch, const char* env_value);

}  // namespace trovik
