#pragma once
// Reading the environment through a lookup that tests can replace.

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trovik {

// The variable's value, or none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

[[nodiscard]] inline std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace trovik
