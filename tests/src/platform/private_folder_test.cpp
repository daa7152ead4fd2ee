// A folder we leave a script in for a terminal to run: another user must not
// be able to change what its path leads to between the check and the run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "src/platform/file_io.h"
#include "tests/support/temp_dir.h"

namespace trovik::platform {
namespace {

namespace fs = std::filesystem;

// The uid of "nobody" on Debian: a user other than us and root.
constexpr uid_t kOtherUser = 65534;

void make_folder(const fs::path& dir, mode_t mode) {
  fs::create_directories(dir);
  ASSERT_EQ(::chmod(dir.c_str(), mode), 0) << dir;
}

struct FolderCase {
  const char* name;
  bool needs_root;  // only root can give a folder to another user
  // Builds the folders under `root` and gives the folder to check.
  std::function<fs::path(const fs::path& root)> build;
  // The refusal as "{reason} ({path under root})", or none when the folder is fine.
  std::optional<std::pair<std::string, std::string>> refusal;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

const FolderCase kCases[] = {
    {"UnderASharedStickyFolder", false,
     [](const fs::path& root) {
       make_folder(root / "tmp", 01777);
       return root / "tmp" / "trovik";
     },
     std::nullopt},
    {"ThroughALinkOfOursAbove", false,
     [](const fs::path& root) {
       make_folder(root / "real-home", 0755);
       fs::create_directory_symlink(root / "real-home", root / "home");
       return root / "home" / "state" / "trovik";
     },
     std::nullopt},
    {"ALinkToAPrivateFolder", false,
     [](const fs::path& root) {
       make_folder(root / "tmp", 01777);
       make_folder(root / "mine", 0700);
       fs::create_directory_symlink(root / "mine", root / "tmp" / "trovik");
       return root / "tmp" / "trovik";
     },
     std::pair{"the folder is a link", "tmp/trovik"}},
    {"APrivateFolderOthersMayWriteInto", false,
     [](const fs::path& root) {
       make_folder(root / "trovik", 0777);
       return root / "trovik";
     },
     std::pair{"others may write into the folder", "trovik"}},
    {"AParentOthersMayWriteInto", false,
     [](const fs::path& root) {
       make_folder(root / "open", 0777);
       return root / "open" / "trovik";
     },
     std::pair{"others may write into a folder above it", "open"}},
    {"AParentItsGroupMayWriteInto", false,
     [](const fs::path& root) {
       make_folder(root / "shared", 0775);
       return root / "shared" / "state" / "trovik";
     },
     std::pair{"others may write into a folder above it", "shared"}},
    {"AParentOthersMayWriteIntoReachedThroughALink", false,
     [](const fs::path& root) {
       make_folder(root / "open", 0777);
       fs::create_directory_symlink(root / "open", root / "state");
       return root / "state" / "trovik";
     },
     std::pair{"others may write into a folder above it", "open"}},
    {"AParentOwnedByAnotherUser", true,
     [](const fs::path& root) {
       make_folder(root / "theirs", 0755);
       EXPECT_EQ(::chown((root / "theirs").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
       return root / "theirs" / "trovik";
     },
     std::pair{"another user owns a folder above it", "theirs"}},
    {"ALinkAboveOwnedByAnotherUser", true,
     [](const fs::path& root) {
       make_folder(root / "real", 0755);
       fs::create_directory_symlink(root / "real", root / "state");
       EXPECT_EQ(::lchown((root / "state").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
       return root / "state" / "trovik";
     },
     std::pair{"another user's link leads to it", "state"}},
};

class PrivateFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(PrivateFolder, RefusesWhatAnotherUserCouldRedirect) {
  const FolderCase& c = GetParam();
  if (c.needs_root && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a folder or a link to another user (uid " << kOtherUser << ")";
  }
  testing::TempDir dir("private");
  // The walk names folders as the system resolves them.
  const fs::path root = fs::canonical(dir.path());
  const fs::path folder = c.build(root);
  const auto checked = ensure_private_folder(folder);
  if (!c.refusal) {
    EXPECT_TRUE(checked) << checked.error();
    EXPECT_TRUE(fs::is_directory(folder));
    return;
  }
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), c.refusal->first + " (" + (root / c.refusal->second).string() + ")");
}

INSTANTIATE_TEST_SUITE_P(Folders, PrivateFolder, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace trovik::platform
