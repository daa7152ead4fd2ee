// One running copy per folder: the lock file's lock, the holder's process id
// in it, and what a second taker and the programs we start see.

#include "src/platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "src/platform/process.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"

namespace trovik::platform {
namespace {

namespace fs = std::filesystem;

const std::string kOwnPid = std::to_string(process_id()) + "\n";

TEST(InstanceLock, HeldUntilDroppedWithTheHoldersPidInTheFile) {
  testing::TempDir dir("lock");
  const fs::path folder = dir / "state" / "trovik";
  const fs::path file = folder / std::string(kInstanceLockFile);
  {
    InstanceLocks first;
    ASSERT_TRUE(first.lock(folder));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder made for the lock is private";
    EXPECT_EQ(testing::read_file(file), kOwnPid);

    // Another taker, even in this process, is refused and told the holder.
    InstanceLocks second;
    const auto refused = second.lock(folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, LockRefusal::held);
    EXPECT_EQ(refused.error().holder, process_id());
    EXPECT_EQ(testing::read_file(file), kOwnPid) << "the refused taker leaves the holder's file as it was";
  }
  // A longer id left by an earlier run is replaced whole.
  std::ofstream(file, std::ios::trunc) << "4194304999\n";
  InstanceLocks again;
  EXPECT_TRUE(again.lock(folder));
  EXPECT_EQ(testing::read_file(file), kOwnPid);
}

TEST(InstanceLock, OneFolderByTwoPathsIsLockedOnce) {
  testing::TempDir dir("lock");
  const fs::path folder = dir / "trovik";
  fs::create_directories(folder);
  fs::create_directory_symlink(folder, dir / "also");
  InstanceLocks locks;
  ASSERT_TRUE(locks.lock(folder));
  EXPECT_TRUE(locks.lock(dir / "also"));
  EXPECT_TRUE(locks.lock(folder / "."));
  InstanceLocks other;
  const auto refused = other.lock(dir / "also");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, LockRefusal::held);
}

TEST(InstanceLock, AFolderThatCannotBeMadeFails) {
  testing::TempDir dir("lock");
  std::ofstream(dir / "config") << "a file";
  InstanceLocks locks;
  const auto failed = locks.lock(dir / "config" / "trovik");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, LockRefusal::failed);
  EXPECT_EQ(failed.error().error, "Not a directory (os error 20) (" + (dir / "config" / "trovik").string() + ")");
}

// A terminal or a speech program we start may outlive us: it must not keep
// the next run out.
TEST(InstanceLock, ProgramsWeStartDoNotInheritIt) {
  testing::TempDir dir("lock");
  InstanceLocks locks;
  ASSERT_TRUE(locks.lock(dir.path()));
  const std::string file = (dir / std::string(kInstanceLockFile)).string();
  // Exits 3 when one of the shell's open files is the lock file.
  const std::string script = "for fd in /proc/$$/fd/*; do [ \"$(readlink \"$fd\")\" = \"$1\" ] && exit 3; done; exit 0";
  const auto code = run_and_wait({"/bin/sh", "-c", script, "sh", file});
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << "the child holds the lock file open";
}

}  // namespace
}  // namespace trovik::platform
