/*
 * Reads the environment through process_env, the only call to getenv. The other functions work on
 * any EnvLookup and treat an empty value as unset.
 */
#include "src/platform/env.h"

#include <cstdlib>

namespace trovik::platform {

std::optional<std::string> process_env(std::string_view name) {
  // getenv needs a null-terminated name, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env_nonempty(std::string_view name, const EnvLookup& env) {
  std::optional<std::string> value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::filesystem::path> home_folder(const EnvLookup& env) {
  // HOME wins whenever it is set and not empty, even if USERPROFILE is set too.
  if (auto home = env_nonempty("HOME", env)) return std::filesystem::path(*home);
  if (auto profile = env_nonempty("USERPROFILE", env)) return std::filesystem::path(*profile);
  return std::nullopt;
}

}  // namespace trovik::platform
