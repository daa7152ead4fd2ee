// One running copy per folder: the lock file's lock, the holder's process id
// in it, what a second taker and the programs we start see, and what stands
// in for the lock file when it is not a plain file we may write.

#include "src/platform/instance_lock.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "src/platform/process.h"
#include "tests/support/fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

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

// What a taker was told, as one line a table can hold.
std::string told(const std::expected<void, InstanceLockFailure>& locked) {
  if (locked) return "locked";
  const InstanceLockFailure& failure = locked.error();
  switch (failure.kind) {
    case LockRefusal::held:
      if (!failure.holder) return "held, no pid";
      return *failure.holder == ::getpid() ? "held by this process" : fmt::format("held by pid {}", *failure.holder);
    case LockRefusal::unusable:
      return "unusable: " + failure.error;
    case LockRefusal::failed:
      return "failed: " + failure.error;
  }
  return "?";
}

// What another process does to the lock file's path between a taker's failed
// open and its look at what stands there.
using Between = std::function<void(const fs::path& file)>;

// Makes or changes what stands at `file` in `folder`.
using Make = std::function<void(const fs::path& folder, const fs::path& file)>;

// Two takers, one after the other, in a process that may not write every
// file; what each was told. `after_first` runs in that process between them.
std::string two_takers(const fs::path& folder, const Between& between = {}, const Make& after_first = {}) {
  return testing::in_unprivileged_child([&] {
    InstanceLocks first(between);
    InstanceLocks second(between);
    const std::string a = told(first.lock(folder));
    if (after_first) after_first(folder, folder / std::string(kInstanceLockFile));
    return a + " / " + told(second.lock(folder));
  });
}

// An earlier run's id, left in a file that the taker cannot write over.
constexpr std::string_view kStalePid = "4194304\n";

void write_stale(const fs::path& file, mode_t mode) {
  std::ofstream(file) << kStalePid;
  testing::give_to_runner(file);
  ::chmod(file.c_str(), mode);
}

struct OddCase {
  const char* name;
  // Makes what stands at `file` in `folder`; the folder is the runner's.
  Make make;
  // What the two takers are told; "{folder}" and "{file}" stand for the paths.
  const char* told;
  // What the file holds afterwards, when that matters.
  std::optional<std::string_view> kept{};
  // What another process does meanwhile, if anything.
  Between between{};
  // What the runner does after the first taker, before the second.
  Make after_first{};
};
void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }

const OddCase kOddCases[] = {
    {"Absent", [](const fs::path&, const fs::path&) {}, "locked / held by this process"},
    {"DanglingLink",
     [](const fs::path& folder, const fs::path& file) { fs::create_symlink(folder / "gone", file); },
     "unusable: trovik.lock in {folder} is a symbolic link: remove it / "
     "unusable: trovik.lock in {folder} is a symbolic link: remove it"},
    {"LinkToAFile",
     [](const fs::path& folder, const fs::path& file) {
       write_stale(folder / "target", 0600);
       fs::create_symlink(folder / "target", file);
     },
     "unusable: trovik.lock in {folder} is a symbolic link: remove it / "
     "unusable: trovik.lock in {folder} is a symbolic link: remove it"},
    {"Directory", [](const fs::path&, const fs::path& file) { fs::create_directory(file); },
     "unusable: trovik.lock in {folder} is a directory: remove it / "
     "unusable: trovik.lock in {folder} is a directory: remove it"},
    // Opening one for writing would wait for a reader.
    {"Fifo", [](const fs::path&, const fs::path& file) { ::mkfifo(file.c_str(), 0600); },
     "unusable: trovik.lock in {folder} is not a regular file: remove it / "
     "unusable: trovik.lock in {folder} is not a regular file: remove it"},
    // The linked file's content is the lock file's: a holder would write its id over it.
    {"HardLinkToAFile",
     [](const fs::path& folder, const fs::path& file) {
       write_stale(folder / "target", 0600);
       fs::create_hard_link(folder / "target", file);
     },
     "unusable: trovik.lock in {folder} has another name too (a hard link): remove it / "
     "unusable: trovik.lock in {folder} has another name too (a hard link): remove it",
     kStalePid},
    // Removed after the open failed on it, before it was looked at: the path is
    // free, and the first taker makes the file there and locks it.
    {"DirectoryRemovedMidway", [](const fs::path&, const fs::path& file) { fs::create_directory(file); },
     "locked / held by this process", std::nullopt,
     [](const fs::path& file) {
       std::error_code ec;
       fs::remove(file, ec);
     }},
    // A backup made with cp -al while a run holds the lock: the next start is
    // told who runs, not sent to remove the running one's lock file.
    {"HardLinkMadeWhileHeld", [](const fs::path&, const fs::path&) {}, "locked / held by this process", std::nullopt,
     Between{}, [](const fs::path& folder, const fs::path& file) { fs::create_hard_link(file, folder / "backup"); }},
    // A file of the runner's made after the open failed on the directory: the
    // first taker writes its id over the earlier run's, and the second names it.
    {"DirectoryReplacedByAFileMidway", [](const fs::path&, const fs::path& file) { fs::create_directory(file); },
     "locked / held by this process", std::nullopt,
     [](const fs::path& file) {
       std::error_code ec;
       if (!fs::is_directory(file, ec)) return;
       fs::remove(file, ec);
       std::ofstream(file) << kStalePid;
     }},
    // flock needs no write access; the id in the file is not the holder's.
    {"ReadOnlyFileOfOurs", [](const fs::path&, const fs::path& file) { write_stale(file, 0400); },
     "locked / held, no pid", kStalePid},
    {"UnreadableFileOfOurs", [](const fs::path&, const fs::path& file) { write_stale(file, 0); },
     "unusable: trovik.lock in {folder} cannot be opened: Permission denied (os error 13): remove it / "
     "unusable: trovik.lock in {folder} cannot be opened: Permission denied (os error 13): remove it",
     kStalePid},
    // No file can be made: the caller may go on without the lock.
    {"ReadOnlyFolder", [](const fs::path& folder, const fs::path&) { ::chmod(folder.c_str(), 0500); },
     "failed: Permission denied (os error 13) ({file}) / failed: Permission denied (os error 13) ({file})"},
};

class OddLockFile : public ::testing::TestWithParam<OddCase> {};

// A folder of the taker's own inside one it may enter.
struct TakersFolder {
  testing::TempDir dir{"lock"};
  fs::path folder = dir / "trovik";
  fs::path file = folder / std::string(kInstanceLockFile);

  TakersFolder() {
    ::chmod(dir.path().c_str(), 0755);
    fs::create_directory(folder);
    testing::give_to_runner(folder);
  }
};

TEST_P(OddLockFile, TwoTakersAreToldWhy) {
  const OddCase& c = GetParam();
  const TakersFolder at;
  const fs::path& folder = at.folder;
  const fs::path& file = at.file;
  c.make(folder, file);
  EXPECT_EQ(two_takers(folder, c.between, c.after_first),
            fmt::format(fmt::runtime(c.told), fmt::arg("folder", folder.string()), fmt::arg("file", file.string())));
  if (c.kept) {
    EXPECT_EQ(testing::read_file(file), *c.kept) << "a taker wrote into the file";
  }
  ::chmod(folder.c_str(), 0700);  // for the clean-up
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddLockFile, ::testing::ValuesIn(kOddCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file left by a run of another user (under sudo, say): one we may read is
// locked; one we may not is named. Only root can make such a file here.
TEST(InstanceLock, AFileOfAnotherUser) {
  if (!testing::can_give_files_away()) GTEST_SKIP() << "needs root to make a file of another user";
  struct Case {
    const char* name;
    mode_t mode;
    const char* told;
  };
  const Case cases[] = {
      {"readable", 0644, "locked / held, no pid"},
      {"private", 0600,
       "unusable: trovik.lock in {folder} belongs to another user and cannot be read: remove it / "
       "unusable: trovik.lock in {folder} belongs to another user and cannot be read: remove it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TakersFolder at;
    const fs::path& folder = at.folder;
    const fs::path& file = at.file;
    std::ofstream(file) << kStalePid;
    ::chmod(file.c_str(), c.mode);
    EXPECT_EQ(two_takers(folder), fmt::format(fmt::runtime(c.told), fmt::arg("folder", folder.string())));
    EXPECT_EQ(testing::read_file(file), kStalePid);
  }
  // A folder of another user in which we may make nothing.
  testing::TempDir dir("lock");
  ::chmod(dir.path().c_str(), 0755);
  const fs::path folder = dir / "trovik";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  const std::string file = (folder / std::string(kInstanceLockFile)).string();
  EXPECT_EQ(two_takers(folder), "failed: Permission denied (os error 13) (" + file +
                                    ") / failed: Permission denied (os error 13) (" + file + ")");
}

}  // namespace
}  // namespace trovik::platform
