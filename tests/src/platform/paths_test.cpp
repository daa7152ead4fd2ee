/*
 * Checks how the config, data and state folders are chosen from the environment, each ending in
 * "trovik". The order is XDG variable, then APPDATA or LOCALAPPDATA, then HOME or USERPROFILE with
 * ".config" or ".local/share", and finally ".". State has no Windows or home folder of its own and
 * takes the data ones. The fixture saves and restores every variable involved, and each case first
 * unsets them all.
 */
#include "src/platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovik::platform {
namespace {

// Every variable the three folders consult; clearing all of them per case keeps the runner's own
// environment out of the results.
const char* const kVars[] = {"XDG_CONFIG_HOME", "APPDATA", "XDG_DATA_HOME", "LOCALAPPDATA",
                             "XDG_STATE_HOME",  "HOME",    "USERPROFILE"};

// Saves the folder variables and puts them back after each case.
class FolderEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVars) {
      const char* value = std::getenv(name);
      // The value is copied because a later `setenv` or `unsetenv` may invalidate the pointer
      // `getenv` returned.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    // Names point into the string literals of `kVars`, so they stay valid until `TearDown`.
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

struct Case {
  const char* what;
  // Variables not named are unset.
  std::vector<std::pair<const char*, const char*>> env;
  std::string config;
  std::string data;
  std::string state;
};

TEST_F(FolderEnv, FirstSetVariableWins) {
  // In the empty-values case, XDG_CONFIG_HOME is skipped and APPDATA gives "/w/app/trovik". For
  // data, XDG_DATA_HOME and LOCALAPPDATA are both empty, so it falls through to HOME and gives
  // "/h/.local/share/trovik".
  const Case cases[] = {
      {"xdg first",
       {{"XDG_CONFIG_HOME", "/x/cfg"}, {"APPDATA", "/w/app"}, {"XDG_DATA_HOME", "/x/data"},
        {"LOCALAPPDATA", "/w/local"}, {"XDG_STATE_HOME", "/x/state"}, {"HOME", "/h"}},
       "/x/cfg/trovik", "/x/data/trovik", "/x/state/trovik"},
      {"windows folders second",
       {{"APPDATA", "/w/app"}, {"LOCALAPPDATA", "/w/local"}, {"HOME", "/h"}},
       "/w/app/trovik", "/w/local/trovik", "/w/local/trovik"},
      {"home last", {{"HOME", "/h"}}, "/h/.config/trovik", "/h/.local/share/trovik", "/h/.local/share/trovik"},
      {"empty values count as unset",
       {{"XDG_CONFIG_HOME", ""}, {"APPDATA", "/w/app"}, {"XDG_DATA_HOME", ""}, {"LOCALAPPDATA", ""},
        {"XDG_STATE_HOME", ""}, {"HOME", "/h"}},
       "/w/app/trovik", "/h/.local/share/trovik", "/h/.local/share/trovik"},
      {"no home: current folder", {}, "./.config/trovik", "./.local/share/trovik", "./.local/share/trovik"},
      // The home folder follows the one rule of env.h: an empty HOME is no home.
      {"empty home: current folder", {{"HOME", ""}}, "./.config/trovik", "./.local/share/trovik",
       "./.local/share/trovik"},
      {"profile when there is no home", {{"HOME", ""}, {"USERPROFILE", "/u"}}, "/u/.config/trovik",
       "/u/.local/share/trovik", "/u/.local/share/trovik"},
      {"values taken as they stand", {{"XDG_CONFIG_HOME", " /sp "}, {"HOME", "/h"}}, " /sp /trovik",
       "/h/.local/share/trovik", "/h/.local/share/trovik"},
  };
  for (const Case& c : cases) {
    for (const char* name : kVars) ::unsetenv(name);
    for (const auto& [name, value] : c.env) ::setenv(name, value, 1);
    EXPECT_EQ(config_dir().string(), c.config) << c.what;
    EXPECT_EQ(data_dir().string(), c.data) << c.what;
    EXPECT_EQ(state_dir().string(), c.state) << c.what;
  }
}

// Changing the variable between calls changes the result, so no folder is cached.
TEST_F(FolderEnv, ReadAfreshOnEveryCall) {
  ::setenv("XDG_CONFIG_HOME", "/one", 1);
  EXPECT_EQ(config_dir().string(), "/one/trovik");
  ::setenv("XDG_CONFIG_HOME", "/two", 1);
  EXPECT_EQ(config_dir().string(), "/two/trovik");
}

}  // namespace
}  // namespace trovik::platform
