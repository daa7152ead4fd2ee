/*
 * Checks how tavro_socket_path picks the socket path from a table of environment values.
 */
#include "src/shade/socket_path.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace trovik {
namespace {

// Unset names give nullopt, so an empty value stays distinct from a missing one.
std::string path_for(std::map<std::string, std::string> vars) {
  return tavro_socket_path([&](std::string_view name) -> std::optional<std::string> {
           auto it = vars.find(std::string(name));
           if (it == vars.end()) return std::nullopt;
           return it->second;
         })
      .string();
}

TEST(SocketPath, FollowsTheFolderRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string path;
  };
  // An explicit path is taken verbatim, a blank one is ignored; an empty or non-UTF-8
  // XDG_CONFIG_HOME falls through to APPDATA, then USERPROFILE; a blank session is ignored; an
  // empty HOME gives a relative folder.
  const Case cases[] = {
      {{{"TAVRO_SOCKET_PATH", " /run/t.sock"}, {"HOME", "/h"}}, " /run/t.sock"},
      {{{"TAVRO_SOCKET_PATH", "  \t"}, {"HOME", "/h"}}, "/h/.config/tavro/tavro.sock"},
      {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/tavro/tavro.sock"},
      {{{"XDG_CONFIG_HOME", ""}, {"APPDATA", "/a"}, {"HOME", "/h"}}, "/a/tavro/tavro.sock"},
      {{{"XDG_CONFIG_HOME", "\xff"}, {"USERPROFILE", "/u"}}, "/u/AppData/Roaming/tavro/tavro.sock"},
      {{{"HOME", "/h"}, {"TAVRO_SESSION", "s1"}}, "/h/.config/tavro/sessions/s1/tavro.sock"},
      {{{"HOME", "/h"}, {"TAVRO_SESSION", " "}}, "/h/.config/tavro/tavro.sock"},
      {{}, "./tavro/tavro.sock"},
      {{{"HOME", ""}}, "./tavro/tavro.sock"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_for(c.env), c.path);
}

}  // namespace
}  // namespace trovik
