/*
 * Turns the argument list into launch options by matching each argument exactly against the known
 * switches and options. An option with a value takes the following argument as its value. A
 * repeated option overwrites its earlier value, and an unknown argument matches no branch and is
 * passed over. Dev mode is decided apart from the options, from the switch and an environment
 * value.
 */
#include "src/shade/launch_options.h"

#include "core/base/utf8.h"

namespace trovik {

CommandLine parse_command_line(std::span<const std::string_view> args) {
  CommandLine cl;
  LaunchOptions& o = cl.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // Options with a value take the next argument whatever it is; with none
    // left the value becomes absent.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      // The pre-increment makes the loop skip the value it took, so `--skin --dev` sets the skin
      // to "--dev" and leaves dev mode off.
      return std::string(args[++i]);
    };
    if (a == "--dev") {
      cl.dev = true;
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--open") {
      o.open = true;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--phone") {
      o.phone = true;
    } else if (a == "--record") {
      // Recording also turns demo on, and no switch turns a flag back off.
      o.record = o.demo = true;
    } else if (a == "--shot") {
      o.shot = value();
    } else if (a == "--skin") {
      o.skin = value();
    } else if (a == "--link") {
      o.link = value();
    } else if (a == "--phone-bind") {
      o.phone_bind = value();
    }
  }
  return cl;
}

bool dev_mode_on(bool dev_switch, const char* env_value) {
  if (dev_switch) return true;
  if (!env_value) return false;
  const std::string_view v(env_value);
  // An empty value or "0" counts as off, and so does a value that is not valid UTF-8.
  return !v.empty() && v != "0" && is_valid_utf8(v);
}

}  // namespace trovik
