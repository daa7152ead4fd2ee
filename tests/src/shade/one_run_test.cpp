// Which folders keep a second trovik out, and what it is told.

#include "src/shade/one_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "src/platform/paths.h"
#include "src/platform/process.h"
#include "tests/src/shade/app_env.h"

namespace trovik {
namespace {

namespace fs = std::filesystem;

std::string already_runs(const fs::path& folder) {
  return "trovik already runs (pid " + std::to_string(platform::process_id()) + ") \u00b7 " + folder.string();
}

// A first run holds the usual folders; the second start changes one variable.
TEST(OneRun, ASecondRunIsRefusedOnEitherSharedFolder) {
  struct Case {
    const char* name;
    const char* moved;  // the variable the second start points elsewhere, if any
    bool config_shared;
  };
  const Case cases[] = {
      {"both folders shared", nullptr, true},
      {"only the configuration folder shared", "XDG_STATE_HOME", true},
      {"only the state folder shared", "XDG_CONFIG_HOME", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::AppEnv env;
    const fs::path config = platform::config_dir();
    const fs::path state = platform::state_dir();
    auto first = hold_one_run();
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->troubles.empty());
    if (c.moved) env.set(c.moved, env.root() / "elsewhere");
    const auto second = hold_one_run();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), already_runs(c.config_shared ? config : state));
  }
}

TEST(OneRun, RunsAgainOnceTheFirstIsGone) {
  testing::AppEnv env;
  std::optional<OneRun> first(hold_one_run().value());
  ASSERT_FALSE(hold_one_run());
  first.reset();
  EXPECT_TRUE(hold_one_run());
}

TEST(OneRun, OneFolderForBothIsLockedOnce) {
  testing::AppEnv env;
  env.set("XDG_STATE_HOME", env.root() / "config");
  auto run = hold_one_run();
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->troubles.empty());
  EXPECT_FALSE(hold_one_run());
}

// Settings that cannot be saved do not stop a start today; neither does a
// folder that cannot hold the lock. The state folder is locked still.
TEST(OneRun, AFolderThatCannotBeLockedIsToldAndTheRunGoesOn) {
  testing::AppEnv env;
  fs::remove_all(env.root() / "config");
  std::ofstream(env.root() / "config") << "a file";
  auto run = hold_one_run();
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->troubles, std::vector<std::string>{"could not lock the folder: Not a directory (os error 20) (" +
                                                    platform::config_dir().string() + ")"});
  const auto second = hold_one_run();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), already_runs(platform::state_dir()));
}

}  // namespace
}  // namespace trovik
