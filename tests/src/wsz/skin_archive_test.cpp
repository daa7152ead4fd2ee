#include "src/wsz/skin_archive.h"

#include <gtest/gtest.h>

#include "tests/src/wsz/skin_test_support.h"

namespace trovik {
namespace {

using testing::ZipEntry;
using testing::zip_bytes;

TEST(MemberBaseName, FolderAndCaseAreDropped) {
  struct Case {
    const char* entry;
    const char* base;
  };
  for (const Case& c : {Case{"titlebar.bmp", "titlebar.bmp"}, Case{"Skin\\TITLEBAR.BMP", "titlebar.bmp"},
                        Case{"a/b\\c/Text.Bmp", "text.bmp"}, Case{"Zaxon Remake/PLedit.txt", "pledit.txt"},
                        Case{"folder/", ""}, Case{"folder\\", ""}, Case{"", ""},
                        Case{"\xc3\x84RGER.TXT", "\xc3\x84rger.txt"}}) {
    EXPECT_EQ(member_base_name(c.entry), c.base) << c.entry;
  }
  EXPECT_TRUE(is_wanted_member("viscolor.txt"));
  EXPECT_FALSE(is_wanted_member("VISCOLOR.TXT"));
  EXPECT_FALSE(is_wanted_member("viscolor.txt~"));
}

TEST(ReadSkinArchive, FindsWantedMembersAnywhere) {
  const std::string zip = zip_bytes({{"Skin\\TITLEBAR.BMP", "bar"},
                                     {"Skin/", ""},
                                     {"Skin/main.bmp", "not wanted"},
                                     {"x/y/VisColor.TXT", "colours", false, true},
                                     {"readme.txt", "hello"}});
  const auto members = read_skin_archive(zip);
  ASSERT_TRUE(members) << members.error();
  EXPECT_EQ(*members, (SkinMembers{{"titlebar.bmp", "bar"}, {"viscolor.txt", "colours"}}));
}

TEST(ReadSkinArchive, FirstOfTwoLikeNamedEntriesWinsAndTheOtherIsNeverRead) {
  // The second copy is too big: reading it would fail the archive.
  const std::string zip = zip_bytes({{"a/text.bmp", "first"}, {"b/TEXT.BMP", std::string(kMaxSkinMemberBytes + 1, 'x')}});
  const auto members = read_skin_archive(zip);
  ASSERT_TRUE(members) << members.error();
  EXPECT_EQ(members->at("text.bmp"), "first");
}

TEST(ReadSkinArchive, MemberSizeLimitIsFourMebibytes) {
  const std::string exact(kMaxSkinMemberBytes, 'a');
  const auto fits = read_skin_archive(zip_bytes({{"pledit.txt", exact}}));
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->at("pledit.txt").size(), 4'194'304u);

  for (bool stored : {false, true}) {
    const auto over = read_skin_archive(zip_bytes({{"Skin/PLEDIT.TXT", exact + "b", false, stored}}));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "pledit.txt is too big for a skin");
  }
  // Members nobody wants are never read, whatever their size.
  const auto unwanted = read_skin_archive(zip_bytes({{"main.bmp", exact + "b"}}));
  ASSERT_TRUE(unwanted) << unwanted.error();
  EXPECT_TRUE(unwanted->empty());
}

TEST(ReadSkinArchive, NotAZip) {
  const auto bitmap = read_skin_archive("BM this is a bitmap");
  ASSERT_FALSE(bitmap);
  EXPECT_TRUE(bitmap.error().starts_with("not a zip: ")) << bitmap.error();
  // The reader takes zero bytes for an archive with no entries; the skin is
  // then refused for its missing title bar.
  const auto empty = read_skin_archive("");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  std::string cut = zip_bytes({{"titlebar.bmp", "bar"}});
  cut.resize(cut.size() - 10);  // the end of the central directory is lost
  const auto members = read_skin_archive(cut);
  ASSERT_FALSE(members);
  EXPECT_TRUE(members.error().starts_with("not a zip: ")) << members.error();
}

TEST(ReadSkinArchive, AnEntryThatCannotBeOpenedFailsTheWholeArchive) {
  // Even an entry nobody wants: it is opened before its name is looked at.
  const auto encrypted = read_skin_archive(zip_bytes({{"titlebar.bmp", "bar"}, {"readme.txt", "hi", true}}));
  ASSERT_FALSE(encrypted);
  EXPECT_FALSE(encrypted.error().empty());
  EXPECT_FALSE(encrypted.error().starts_with("not a zip")) << encrypted.error();

  // An unknown compression method (95, xz, which this reader lacks), set in
  // both the local and the central header.
  std::string zip = zip_bytes({{"readme.txt", "hello", false, true}, {"titlebar.bmp", "bar"}});
  for (std::string_view sig : {std::string_view{"PK\x03\x04", 4}, std::string_view{"PK\x01\x02", 4}}) {
    const std::size_t at = zip.find(sig);
    ASSERT_NE(at, std::string::npos);
    zip[at + (sig[2] == 3 ? 8 : 10)] = 95;
  }
  const auto unsupported = read_skin_archive(zip);
  ASSERT_FALSE(unsupported);
  EXPECT_FALSE(unsupported.error().starts_with("not a zip")) << unsupported.error();
}

TEST(ReadSkinArchive, DamagedMemberDataIsAReadError) {
  std::string zip = zip_bytes({{"viscolor.txt", "1,2,3\n", false, true}});
  // Spoil the stored data so that its checksum no longer matches.
  const std::size_t at = zip.find("1,2,3");
  ASSERT_NE(at, std::string::npos);
  zip[at] = '9';
  const auto members = read_skin_archive(zip);
  ASSERT_FALSE(members);
  EXPECT_FALSE(members.error().empty());
  EXPECT_FALSE(members.error().starts_with("not a zip")) << members.error();
}

}  // namespace
}  // namespace trovik
