/*
 * Exercises the file helpers inside a fresh temporary folder per test, which the fixture makes in
 * `SetUp` and removes in `TearDown`. The tests check capped reads of regular files only, atomic
 * replacement with private modes and removal of leftover temporary files, creation that refuses
 * anything already at the path, and renames that never replace a target. Failures are checked both
 * by kind and by their exact "text (os error N)" message.
 */
#include "src/platform/file.h"
#include "src/platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace trovik::platform {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` overwrites the XXXXXX in place, so the template must be a writable array rather
    // than a literal.
    char tmpl[] = "/tmp/trovik-file-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The `error_code` overload keeps a failed clean-up from throwing out of `TearDown`.
    fs::remove_all(dir_, ec);
  }
  fs::path put(const std::string& name, const std::string& text) const {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned. No parent folder is made, so "deep/..." names work
    // only after `write_file_atomic` has created "deep".
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return dir_ / name;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  fs::path dir_;
};

TEST_F(FileTest, ReadsOnlyRegularFilesUpToTheCap) {
  // The cap is inclusive: five bytes under a cap of 5 are read, while six at the next check are
  // too_large.
  EXPECT_EQ(read_regular_file(put("a", "hello"), 5), "hello");
  EXPECT_EQ(read_regular_file(put("empty", ""), 0), "");

  // A success maps to an empty optional, so each `EXPECT_EQ` compares either the failure kind or
  // nothing.
  const auto failure = [](const std::expected<std::string, FileReadError>& r) {
    return r ? std::optional<FileReadFailure>() : r.error().failure;
  };
  EXPECT_EQ(failure(read_regular_file(put("b", "hello!"), 5)), FileReadFailure::too_large);
  EXPECT_EQ(failure(read_regular_file(dir_ / "missing", 5)), FileReadFailure::system);
  const auto folder = read_regular_file(dir_, 5);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().error.text, "Is a directory (os error 21)");
  // A FIFO with no writer would block an ordinary open for ever.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(failure(read_regular_file(dir_ / "fifo", 5)), FileReadFailure::not_regular);
}

TEST_F(FileTest, AtomicWriteReplacesTheFileAndClearsWhatKilledSavesLeft) {
  const fs::path target = dir_ / "deep" / "shade.json";
  ASSERT_TRUE(write_file_atomic(target, "one"));
  EXPECT_EQ(read(target), "one");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The file written is 0600, and the "deep" folder that the write had to create is 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(target.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Only the target's own name followed by ".tmp." and a six-character suffix is cleared. Another
  // target's leftover and a longer suffix are both kept, as the listing below expects.
  put("deep/shade.json.tmp.abc123", "left by a killed save");
  put("deep/voice.json.tmp.abc123", "another file's");
  put("deep/shade.json.tmp.toolong1", "not a temporary name");
  ASSERT_TRUE(write_file_atomic(target, "two"));
  EXPECT_EQ(read(target), "two");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(target.parent_path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shade.json", "shade.json.tmp.toolong1", "voice.json.tmp.abc123"}));

  put("blocker", "a file where a folder should be");
  const auto failed = write_file_atomic(dir_ / "blocker" / "x.json", "three");
  ASSERT_FALSE(failed);
  // The message names the path where folder creation stopped, the blocking file, rather than the
  // target.
  EXPECT_EQ(failed.error(), "Not a directory (os error 20) (" + (dir_ / "blocker").string() + ")");
}

TEST_F(FileTest, CreateNewRefusesAnExistingFileAndEveryLink) {
  put("old", "kept");
  ASSERT_EQ(::symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink((dir_ / "old").c_str(), (dir_ / "to-old").c_str()), 0);
  for (const char* name : {"old", "dangling", "to-old"}) {
    // A dangling link counts as existing too, and the refusal text matches `EEXIST`.
    const auto refused = create_new_file(dir_ / name, 0600);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().text, os_error_text(EEXIST)) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));  // nothing was made through the link
  EXPECT_EQ(read(dir_ / "old"), "kept");

  auto made = create_new_file(dir_ / "new.part", 0600);
  ASSERT_TRUE(made);
  ASSERT_TRUE(write_all(made->get(), "whole"));
  // A rename that cannot happen says so; the file stays for its owner to remove.
  const auto missing_folder = sync_close_rename(*made, dir_ / "new.part", dir_ / "no-folder" / "new");
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error().step, PlaceStep::rename);
  EXPECT_EQ(missing_folder.error().error.kind, IoErrorKind::not_found);
  EXPECT_EQ(read(dir_ / "new.part"), "whole");
}

TEST_F(FileTest, RenameNoReplaceNeverReplacesWhatIsThere) {
  // Each of these at the target, with a folder or a file to move onto it; a
  // plain rename would replace the empty folder, the file and both links.
  ASSERT_EQ(::symlink((dir_ / "nowhere").c_str(), (dir_ / "dangling").c_str()), 0);
  fs::create_directory(dir_ / "empty");
  put("file", "kept");
  ASSERT_EQ(::symlink((dir_ / "file").c_str(), (dir_ / "to-file").c_str()), 0);
  fs::create_directories(dir_ / "folder" / "inside");
  put("moving", "moving");
  for (const char* from : {"folder", "moving"}) {
    for (const char* to : {"dangling", "empty", "file", "to-file"}) {
      // Both a folder and a plain file are refused onto each of the four targets, each with
      // already_exists.
      const auto refused = rename_no_replace(dir_ / from, dir_ / to);
      ASSERT_FALSE(refused) << from << " onto " << to;
      EXPECT_EQ(refused.error().kind, IoErrorKind::already_exists) << from << " onto " << to;
    }
  }
  EXPECT_EQ(read(dir_ / "file"), "kept");
  EXPECT_TRUE(fs::is_empty(dir_ / "empty"));

  ASSERT_TRUE(rename_no_replace(dir_ / "folder", dir_ / "folder.moved"));
  EXPECT_TRUE(fs::exists(dir_ / "folder.moved" / "inside"));
  // The link itself is moved, not what it points to, and its target file is untouched.
  ASSERT_TRUE(rename_no_replace(dir_ / "to-file", dir_ / "link.moved"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.moved"));
  EXPECT_EQ(read(dir_ / "file"), "kept");
  EXPECT_EQ(rename_no_replace(dir_ / "missing", dir_ / "x").error().kind, IoErrorKind::not_found);
}

}  // namespace
}  // namespace trovik::platform
