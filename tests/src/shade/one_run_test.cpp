// Which folders keep a second trovik out, and what it is told.

#include "src/shade/one_run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "src/platform/paths.h"
#include "src/platform/process.h"
#include "tests/src/shade/app_env.h"
#include "tests/support/unprivileged.h"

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

// What a start was told, as one line a table can hold.
std::string told(const std::expected<OneRun, std::string>& run) {
  if (!run) {
    const std::string mine = fmt::format("(pid {})", ::getpid());
    std::string error = run.error();
    if (const auto at = error.find(mine); at != std::string::npos) error.replace(at, mine.size(), "(pid of mine)");
    return "refused: " + error;
  }
  std::string text = "runs";
  for (const std::string& trouble : run->troubles) text += ", told " + trouble;
  return text;
}

// Two starts, the first still running, in a process that may not write every
// file.
std::string two_starts() {
  return testing::in_unprivileged_child([] {
    auto first = hold_one_run();
    return told(first) + " / " + told(hold_one_run());
  });
}

struct OddCase {
  const char* name;
  // Makes what stands at the lock files, given the configuration and state folders.
  std::function<void(const fs::path& config, const fs::path& state)> make;
  // What the two starts are told; "{config}" and "{state}" stand for the folders.
  const char* told;
};

void stale(const fs::path& file, mode_t mode) {
  std::ofstream(file) << "4194304\n";
  testing::give_to_runner(file);
  ::chmod(file.c_str(), mode);
}

// A lock file that cannot be taken keeps every start out, with what to do; a
// folder in which none can be made lets the run go on and says so.
TEST(OneRun, OddLockFilesAreToldAndKeepEveryStartOut) {
  const OddCase cases[] = {
      {"a dangling link in the configuration folder",
       [](const fs::path& config, const fs::path&) { fs::create_symlink(config / "gone", config / "trovik.lock"); },
       "refused: trovik.lock in {config} is a symbolic link: remove it / "
       "refused: trovik.lock in {config} is a symbolic link: remove it"},
      {"a directory in the state folder",
       [](const fs::path&, const fs::path& state) { fs::create_directory(state / "trovik.lock"); },
       "refused: trovik.lock in {state} is a directory: remove it / "
       "refused: trovik.lock in {state} is a directory: remove it"},
      {"read-only files of ours in both",
       [](const fs::path& config, const fs::path& state) {
         stale(config / "trovik.lock", 0400);
         stale(state / "trovik.lock", 0400);
       },
       "runs / refused: trovik already runs \u00b7 {config}"},
      {"a state folder in which nothing can be made",
       [](const fs::path&, const fs::path& state) { ::chmod(state.c_str(), 0500); },
       "runs, told could not lock the folder: Permission denied (os error 13) ({state}/trovik.lock) / "
       "refused: trovik already runs (pid of mine) \u00b7 {config}"},
  };
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::AppEnv env;
    const fs::path config = platform::config_dir();
    const fs::path state = platform::state_dir();
    fs::create_directories(config);
    fs::create_directories(state);
    ::chmod(env.root().c_str(), 0755);
    for (const fs::path& folder : {env.root() / "config", config, env.root() / "state", state}) {
      testing::give_to_runner(folder);
    }
    c.make(config, state);
    EXPECT_EQ(two_starts(), fmt::format(fmt::runtime(c.told), fmt::arg("config", config.string()),
                                         fmt::arg("state", state.string())));
    ::chmod(state.c_str(), 0700);  // for the clean-up
  }
}

// Left by a run under sudo, say. Only root can make a file of another user.
TEST(OneRun, APrivateLockFileOfAnotherUserKeepsEveryStartOut) {
  if (!testing::can_give_files_away()) GTEST_SKIP() << "needs root to make a file of another user";
  testing::AppEnv env;
  const fs::path config = platform::config_dir();
  fs::create_directories(config);
  ::chmod(env.root().c_str(), 0755);
  for (const fs::path& folder : {env.root() / "config", config, env.root() / "state"}) {
    testing::give_to_runner(folder);
  }
  std::ofstream(config / "trovik.lock") << "4194304\n";
  ::chmod((config / "trovik.lock").c_str(), 0600);
  const std::string refused =
      "refused: trovik.lock in " + config.string() + " belongs to another user and cannot be read: remove it";
  EXPECT_EQ(two_starts(), refused + " / " + refused);
}

}  // namespace
}  // namespace trovik
