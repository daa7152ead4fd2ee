#include "src/platform/paths.h"

#include <cstdlib>
#include <optional>

namespace trovik::platform {

namespace {

// The value is taken as the path it spells, without trimming or checks.
std::optional<std::filesystem::path> env_folder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

// Without HOME the last resort starts in the current folder; an empty HOME
// gives a relative path.
std::filesystem::path home() {
  const char* value = std::getenv("HOME");
  return value == nullptr ? std::filesystem::path(".") : std::filesystem::path(value);
}

}  // namespace

std::filesystem::path config_dir() {
  if (auto p = env_folder("XDG_CONFIG_HOME")) return *p / "trovik";
  if (auto p = env_folder("APPDATA")) return *p / "trovik";
  return home() / ".config" / "trovik";
}

std::filesystem::path data_dir() {
  if (auto p = env_folder("XDG_DATA_HOME")) return *p / "trovik";
  if (auto p = env_folder("LOCALAPPDATA")) return *p / "trovik";
  return home() / ".local" / "share" / "trovik";
}

std::filesystem::path state_dir() {
  if (auto p = env_folder("XDG_STATE_HOME")) return *p / "trovik";
  return data_dir();
}

}  // namespace trovik::platform
