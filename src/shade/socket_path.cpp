/*
 * Finds the multiplexer's socket from environment values in a fixed order. A non-blank
 * TAVRO_SOCKET_PATH is used as it stands. Otherwise tavro.sock lies in a tavro folder under the
 * first usable of XDG_CONFIG_HOME, APPDATA, USERPROFILE or HOME, or else under the current folder.
 * A non-blank TAVRO_SESSION adds sessions/<name> to the path.
 */
#include "src/shade/socket_path.h"

#include <optional>
#include <string_view>

#include "core/base/text.h"
#include "core/base/utf8.h"

namespace trovik {

namespace {

// Set, valid UTF-8 and not empty (untrimmed).
std::optional<std::string> usable(const platform::EnvLookup& env, const char* name) {
  std::optional<std::string> v = env(name);
  if (!v || v->empty() || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

// As `usable`, but blank values count as unset too; the value stays untrimmed.
std::optional<std::string> usable_non_blank(const platform::EnvLookup& env, const char* name) {
  auto v = usable(env, name);
  if (!v || trim(*v).empty()) return std::nullopt;
  return v;
}

}  // namespace

std::filesystem::path tavro_socket_path(const platform::EnvLookup& env) {
  namespace fs = std::filesystem;
  if (auto explicit_path = usable_non_blank(env, "TAVRO_SOCKET_PATH")) return fs::path(*explicit_path);

  // The base candidates use `usable`, so a value of only spaces still picks its branch. E.g. with
  // only HOME=/home/u and TAVRO_SESSION=work set, the path is
  // /home/u/.config/tavro/sessions/work/tavro.sock.
  fs::path base;
  if (auto v = usable(env, "XDG_CONFIG_HOME")) {
    base = fs::path(*v) / "tavro";
  } else if (auto v = usable(env, "APPDATA")) {
    base = fs::path(*v) / "tavro";
  } else if (auto v = usable(env, "USERPROFILE")) {
    base = fs::path(*v) / "AppData" / "Roaming" / "tavro";
  } else if (auto v = usable(env, "HOME")) {
    base = fs::path(*v) / ".config" / "tavro";
  } else {
    base = fs::path(".") / "tavro";
  }
  if (auto session = usable_non_blank(env, "TAVRO_SESSION")) return base / "sessions" / *session / "tavro.sock";
  return base / "tavro.sock";
}


}  // namespace trovik
