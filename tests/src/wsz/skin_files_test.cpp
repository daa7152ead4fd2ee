/*
 * Tests reading skin files from disk: read_wsz_file with its size cap, its refusal of anything but
 * regular files and its error text, then list_skins and has_wsz_extension picking files by name,
 * skin_name and skin_file_name, and read_skin_file, which takes a path all the way to checked
 * images and analysis. Most tests build their files in a TempDir, writing archives and bitmaps
 * with the support builders.
 */
#include "src/wsz/skin_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "tests/src/wsz/skin_test_support.h"
#include "tests/support/temp_dir.h"

namespace trovik {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

// Binary mode keeps the bytes exact; an empty view leaves a zero-length file, which the
// sparse-file case then grows with resize_file.
void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(ReadWszFile, ReadsWholeFilesUpTo64MiB) {
  TempDir dir;
  write_file(dir.path() / "small.wsz", "PK\x05\x06");
  auto bytes = read_wsz_file(dir.path() / "small.wsz");
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_EQ(*bytes, "PK\x05\x06");

  // Sparse files: the cap itself is read, one byte more is refused unread.
  const fs::path exact = dir.path() / "exact.wsz", over = dir.path() / "over.wsz";
  write_file(exact, "");
  write_file(over, "");
  fs::resize_file(exact, kMaxSkinFileBytes);
  // The refusal text names 64 MiB, so the cap is 67,108,864 bytes; the over file is one byte past
  // it.
  fs::resize_file(over, kMaxSkinFileBytes + 1);
  bytes = read_wsz_file(exact);
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_EQ(bytes->size(), kMaxSkinFileBytes);
  bytes = read_wsz_file(over);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().text(), over.string() + ": larger than 64 MiB, too big for a skin file");
}

TEST(ReadWszFile, OnlyRegularFilesAndAFifoNeverBlocks) {
  // A device or a FIFO is refused unread; a FIFO with no writer would
  // otherwise block the open for ever.
  const auto device = read_wsz_file("/dev/zero");
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().text(), "/dev/zero: not a regular file");

  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.wsz";
  // A FIFO with no writer: opening it for reading in blocking mode would wait until a writer
  // appears.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // EXPECT_EXIT runs the body in a child process; if the open blocks, alarm(20) ends the child by
  // signal, which is not exit code 0, so the test fails instead of hanging; _Exit hands back the
  // verdict as the exit code without running destructors.
  EXPECT_EXIT(
      {
        ::alarm(20);
        const auto bytes = read_wsz_file(fifo);
        std::_Exit(!bytes && bytes.error().text() == fifo.string() + ": not a regular file" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ReadWszFile, SystemErrorsNameThePath) {
  TempDir dir;
  const auto missing = read_wsz_file(dir.path() / "gone.wsz");
  ASSERT_FALSE(missing);
  // The text is "path: strerror (os error N)"; 2 and 21 are the Linux errno values for a missing
  // entry and a directory.
  EXPECT_EQ(missing.error().text(), (dir.path() / "gone.wsz").string() + ": No such file or directory (os error 2)");
  const auto folder = read_wsz_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), dir.path().string() + ": Is a directory (os error 21)");
}

TEST(ListSkins, ExtensionWszInAnyCase) {
  struct Case {
    const char* name;
    bool listed;
  };
  // A leading dot does not start an extension: ".wsz" alone has none, while "..wsz" ends in ".wsz"
  // after a one-dot stem; the match ignores case.
  const Case cases[] = {{"Night.WSZ", true},      {"base.wsz", true},       {"a.b.Wsz", true},
                        {"..wsz", true},          {".wsz", false},          {"night.wsz.bak", false},
                        {"wsz", false},           {"night.wszz", false},    {"night.zip", false},
                        {"night.", false}};
  for (const Case& c : cases) EXPECT_EQ(has_wsz_extension(c.name), c.listed) << c.name;

  TempDir dir;
  // Every case is written as an empty file, so the listing below goes by name alone.
  for (const Case& c : cases) write_file(dir.path() / c.name, "");
  fs::create_directory(dir.path() / "folder.wsz");  // entries are not tested for being files
  // Entries that cannot be opened or read do not end the listing.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.wsz");
  write_file(dir.path() / "locked.wsz", "");
  fs::permissions(dir.path() / "locked.wsz", fs::perms::none);
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.wsz").c_str(), 0600), 0);
  // The folder, dangling link, unreadable file and FIFO are all listed, so entries are not opened
  // or checked for type; sorting makes the comparison independent of directory order.
  std::vector<fs::path> listed = list_skins(dir.path());
  std::sort(listed.begin(), listed.end());
  const std::vector<fs::path> expected{dir.path() / "..wsz",      dir.path() / "Night.WSZ",   dir.path() / "a.b.Wsz",
                                       dir.path() / "base.wsz",   dir.path() / "dangling.wsz", dir.path() / "folder.wsz",
                                       dir.path() / "locked.wsz", dir.path() / "pipe.wsz"};
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(list_skins(dir.path() / "missing").empty());
}

TEST(SkinNames, StemAndFileName) {
  struct Case {
    const char* path;
    const char* name;
    const char* file;
  };
  // An empty or slash-ended path falls back to the name "skin" with an empty file name; the
  // invalid byte 0xff turns into U+FFFD, bytes EF BF BD, in both.
  for (const Case& c : {Case{"/skins/Night.wsz", "Night", "Night.wsz"}, Case{"a.b.wsz", "a.b", "a.b.wsz"},
                        Case{"/skins/.wsz", ".wsz", ".wsz"}, Case{"/skins/plain", "plain", "plain"},
                        Case{"/skins/", "skin", ""}, Case{"", "skin", ""},
                        Case{"/skins/N\xffght.wsz", "N\xef\xbf\xbdght", "N\xef\xbf\xbdght.wsz"}}) {
    EXPECT_EQ(skin_name(c.path), c.name) << c.path;
    EXPECT_EQ(skin_file_name(c.path), c.file) << c.path;
  }
}

TEST(ReadSkinFile, ReadsChecksAndAnalyses) {
  TempDir dir;
  const std::string bar = testing::bmp_bytes(344, 87, rgb(0x223344));
  // The title bar sits in a folder with mixed case and is still found; pledit.txt sets the normal
  // colour.
  write_file(dir.path() / "Mine.WSZ", testing::zip_bytes({{"Mine/TitleBar.bmp", bar}, {"pledit.txt", "normal=#123456"}}));
  const auto skin = read_skin_file(dir.path() / "Mine.WSZ");
  ASSERT_TRUE(skin) << skin.error();
  EXPECT_EQ(skin->file, "Mine.WSZ");
  EXPECT_EQ(skin->images.name, "Mine");
  EXPECT_EQ(skin->images.normal, rgb(0x123456));
  // With this single-colour title bar the font colour comes out equal to pledit's normal colour,
  // and the 4x title bar is 344 × 4 = 1376 wide.
  EXPECT_EQ(skin->analysis.font, rgb(0x123456));
  EXPECT_EQ(skin->analysis.titlebar_4x.width, 344u * 4);

  write_file(dir.path() / "bare.wsz", testing::zip_bytes({{"main.bmp", bar}}));
  const auto bare = read_skin_file(dir.path() / "bare.wsz");
  ASSERT_FALSE(bare);
  // A valid zip without titlebar.bmp is refused by the image stage, not the archive stage.
  EXPECT_EQ(bare.error(), "no titlebar.bmp: not a classic Winamp skin");
  const auto missing = read_skin_file(dir.path() / "gone.wsz");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with((dir.path() / "gone.wsz").string() + ": ")) << missing.error();
}

}  // namespace
}  // namespace trovik
