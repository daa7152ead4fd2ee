#include "src/platform/paths.h"

#include <optional>

#include "src/platform/env.h"

namespace trovik::platform {

namespace {

// The value is taken as the path it spells, without trimming or checks.
std::optional<std::filesystem::path> env_folder(const char* name) {
  if (auto value = env_nonempty(name)) return std::filesystem::path(*value);
  return std::nullopt;
}

// Without a home folder the last resort starts in the current folder.
std::filesystem::path home_or_here() { return home_folder().value_or(std::filesystem::path(".")); }

}  // namespace

std::filesystem::path config_dir() {
  if (auto p = env_folder("XDG_CONFIG_HOME")) return *p / "trovik";
  if (auto p = env_folder("APPDATA")) return *p / "trovik";
  return home_or_here() / ".config" / "trovik";
}

std::filesystem::path data_dir() {
  if (auto p = env_folder("XDG_DATA_HOME")) return *p / "trovik";
  if (auto p = env_folder("LOCALAPPDATA")) return *p / "trovik";
  return home_or_here() / ".local" / "share" / "trovik";
}

std::filesystem::path state_dir() {
  if (auto p = env_folder("XDG_STATE_HOME")) return *p / "trovik";
  return data_dir();
}

}  // namespace trovik::platform
