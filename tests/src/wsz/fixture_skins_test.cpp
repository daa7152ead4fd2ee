// The real skins in the fixtures: every classic one loads with its font and
// palette; pixel values were checked with a separate BMP reader.
#include <gtest/gtest.h>

#include "src/wsz/skin_files.h"
#include "tests/support/fixtures.h"

namespace trovik {
namespace {

struct SkinFacts {
  const char* file;
  std::uint32_t text_height;
  std::uint32_t text_background;
  std::uint32_t font;
  std::uint32_t titlebar_200_40;  // titlebar.bmp pixel (200, 40)
  std::uint32_t text_7_9;         // text.bmp pixel (7, 9)
};

// What makes each interesting: 8-bit RLE (base, Paper-Amp), 4-bit (AmigaPPC,
// yaxay), 16-bit (My_Funny_Valentine; 5-bit channels scale as v × 255 / 31),
// 32-bit (XMMS), folders, backslashes (rei_1), a folder with a space (Zaxon),
// mixed case everywhere.
constexpr SkinFacts kSkins[] = {
    {"AmigaPPC-dark.wsz", 18, 0x7f0000, 0xffffff, 0xffffff, 0xffffff},
    {"Green-Dimension-V2.wsz", 18, 0x000000, 0x00ff00, 0x005d00, 0x000000},
    {"Internet-Archive.wsz", 18, 0xd1d1d1, 0x5e5e5e, 0x191919, 0x5e5e5e},
    {"MacOSXAqua1-5.wsz", 18, 0xffffff, 0x000000, 0xf0f0f0, 0x000000},
    {"My_Funny_Valentine.wsz", 18, 0x101810, 0xdeeef6, 0x202939, 0xdeeef6},
    {"Paper-Amp.wsz", 72, 0xffffff, 0x6a6a6a, 0xffffff, 0x8b8b8b},
    {"Skinner_Atlas.wsz", 72, 0x00b7ff, 0x393942, 0x00b7ff, 0x393942},
    {"Sonic_Attitude.wsz", 18, 0x2000a0, 0xe0e0e0, 0x200000, 0xe0e0e0},
    {"TopazAmp1-2.wsz", 18, 0x000000, 0x8be2d6, 0x64756b, 0x8be2d6},
    {"Vizor1-01.wsz", 74, 0x7e5a3f, 0x502f1a, 0xa2998d, 0x502f1a},
    {"XMMS-Turquoise.wsz", 18, 0x0a1a1a, 0x25fff7, 0x282828, 0x0a1a1a},
    {"ZaxonRemake1-0.wsz", 18, 0x4a545c, 0xa5b8c8, 0x858585, 0xa5b8c8},
    {"base-2.91.wsz", 74, 0x000000, 0x00e200, 0x39395a, 0x00e200},
    {"rei_1.wsz", 18, 0x000000, 0x00ff00, 0x37354a, 0x00ff00},
    {"skin-database-fixture-60.wsz", 18, 0x331b45, 0x2c153e, 0x866984, 0x998395},
    {"yaxay-crwhobbesw.wsz", 18, 0xcccccc, 0x132942, 0xcecece, 0x132942},
};

TEST(FixtureSkins, EveryClassicSkinLoadsWithItsFontAndPalette) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  for (const SkinFacts& facts : kSkins) {
    SCOPED_TRACE(facts.file);
    const auto skin = read_skin_file(dir / facts.file);
    ASSERT_TRUE(skin) << skin.error();
    const SkinImages& images = skin->images;
    EXPECT_EQ(skin->file, facts.file);
    EXPECT_EQ(images.name, std::filesystem::path(facts.file).stem().string());
    ASSERT_EQ(images.titlebar.width, 344u);
    ASSERT_EQ(images.titlebar.height, 87u);
    ASSERT_TRUE(images.text);
    EXPECT_EQ(images.text->width, 155u);
    EXPECT_EQ(images.text->height, facts.text_height);
    EXPECT_EQ(images.titlebar.at(200, 40), rgb(facts.titlebar_200_40));
    EXPECT_EQ(images.text->at(7, 9), rgb(facts.text_7_9));
    for (std::size_t i = 3; i < images.titlebar.pixels.size(); i += 4) {
      ASSERT_EQ(images.titlebar.pixels[i], 255) << "alpha at byte " << i;
    }

    const SkinAnalysis& a = skin->analysis;
    EXPECT_EQ(a.text_background, rgb(facts.text_background));
    EXPECT_EQ(a.font, rgb(facts.font));
    EXPECT_EQ(a.palette.lcd, readable_colour(rgb(facts.font), rgb(facts.text_background)));
    EXPECT_EQ(a.palette.well, images.normalbg);
    EXPECT_LE(a.wells.w1_left, a.wells.w1_right);
    EXPECT_LE(a.wells.w1_top, a.wells.w1_bottom);
    EXPECT_LE(a.wells.w1_bottom, 13u);
    EXPECT_GE(a.wells.w2_right, 152u);
    ASSERT_TRUE(a.glyphs_4x);
    ASSERT_TRUE(a.badge_4x);
    EXPECT_EQ(a.glyphs_4x->height, facts.text_height * 4);
    EXPECT_EQ(a.titlebar_4x.at(4 * 200 + 3, 4 * 40 + 1), rgb(facts.titlebar_200_40));
  }
}

TEST(FixtureSkins, PngSkinWithoutTitleBarBmpIsRefused) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  const auto skin = read_skin_file(dir / "base-2.91-png.wsz");
  ASSERT_FALSE(skin);
  EXPECT_EQ(skin.error(), "no titlebar.bmp: not a classic Winamp skin");
}

TEST(FixtureSkins, BaseSkinColoursAndWells) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  const auto skin = read_skin_file(dir / "base-2.91.wsz");
  ASSERT_TRUE(skin) << skin.error();
  EXPECT_EQ(skin->images.viscolors, kDefaultViscolors);
  EXPECT_EQ(skin->images.normal, rgb(0x00ff00));
  EXPECT_EQ(skin->images.selectedbg, rgb(0x0000c6));
  const Palette& p = skin->analysis.palette;
  EXPECT_EQ(p.bg, rgb(0x000000));
  EXPECT_EQ(p.fg, rgb(0x00ff00));
  EXPECT_EQ(p.lcd, rgb(0x00e200));
  EXPECT_EQ(p.sel, rgb(0x0000c6));
  EXPECT_EQ(p.amber, rgb(0xef3110));
}

TEST(FixtureSkins, DuplicateMembersTakeTheFirstInTheDirectory) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  // VisColor.txt comes before viscolor.txt, pledit.txt before Pledit.txt.
  const auto skin = read_skin_file(dir / "My_Funny_Valentine.wsz");
  ASSERT_TRUE(skin) << skin.error();
  EXPECT_EQ(skin->images.viscolors[0], rgb(0x202020));
  EXPECT_EQ(skin->images.viscolors[2], rgb(0xccedf7));
  EXPECT_EQ(skin->images.normal, rgb(0xffffff));
  EXPECT_EQ(skin->images.current, rgb(0x808080));
  EXPECT_EQ(skin->images.selectedbg, rgb(0xc0c0c0));
}

TEST(FixtureSkins, NestedArchivesAndExtraFilesAreIgnored) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  const auto bytes = read_wsz_file(dir / "Skinner_Atlas.wsz");
  ASSERT_TRUE(bytes) << bytes.error().text();
  const auto members = read_skin_archive(*bytes);
  ASSERT_TRUE(members) << members.error();
  std::vector<std::string> names;
  for (const auto& [name, data] : *members) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"pledit.txt", "text.bmp", "titlebar.bmp", "viscolor.txt"}));
}

}  // namespace
}  // namespace trovik
