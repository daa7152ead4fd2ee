/*
 * Tests read_skin_images, which turns unpacked archive members into SkinImages: titlebar.bmp must
 * exist and fit size bounds, text.bmp is optional and quietly dropped when unusable, and
 * viscolor.txt and pledit.txt fill colours over defaults. The text parsers beneath it, LineReader,
 * next_viscolor and read_pledit_colours, are also checked on their own. All inputs are built in
 * memory by the support builders.
 */
#include "src/wsz/skin_images.h"

#include <gtest/gtest.h>

#include "tests/src/wsz/skin_test_support.h"

namespace trovik {
namespace {

using testing::bmp_bytes;
using testing::bmp_header_only;
using testing::filled_image;
using testing::png_bytes;

// The default size lies inside the accepted 302..512 × 56..512 range, so tests that do not care
// about bounds pass the title bar check.
std::string titlebar_bmp(std::uint32_t w = 344, std::uint32_t h = 87) { return bmp_bytes(w, h, rgb(0x203040)); }

// Every member set is read under the skin name "test", which PngUnderABmpNameDecodes checks.
std::expected<SkinImages, std::string> read(SkinMembers members) { return read_skin_images("test", members); }

TEST(ReadSkinImages, TitleBarBounds) {
  struct Case {
    std::uint32_t w, h;
    const char* error;  // empty: accepted
  };
  // Widths 302..512 and heights 56..512 pass; one below in either is too small and 513 in either
  // is too big; 100x600 breaks both and reports too small, so the lower bound is checked first.
  const Case cases[] = {
      {301, 56, "titlebar.bmp is 301x56, too small for a windowshade"},
      {302, 55, "titlebar.bmp is 302x55, too small for a windowshade"},
      {100, 600, "titlebar.bmp is 100x600, too small for a windowshade"},
      {302, 56, ""},
      {512, 512, ""},
      {513, 100, "titlebar.bmp is 513x100, too big for a classic skin"},
      {302, 513, "titlebar.bmp is 302x513, too big for a classic skin"},
  };
  for (const Case& c : cases) {
    const auto images = read({{"titlebar.bmp", titlebar_bmp(c.w, c.h)}});
    // An empty error string marks a size that must be accepted.
    if (*c.error) {
      ASSERT_FALSE(images) << c.w << "x" << c.h;
      EXPECT_EQ(images.error(), c.error);
    } else {
      ASSERT_TRUE(images) << images.error();
      EXPECT_EQ(images->titlebar.width, c.w);
      EXPECT_EQ(images->titlebar.height, c.h);
    }
  }
}

TEST(ReadSkinImages, HugeDeclaredTitleBarIsRefusedFromItsHeader) {
  // Only headers, no pixel data: decoding any of them would fail with a
  // decoder error instead of the size message.
  std::string png{"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x06\0\0\0", 29};
  // The top-down BMP with height -30000 is reported as 30000x30000, so the check uses the height's
  // magnitude.
  for (const std::string& bytes : {bmp_header_only(30000, 30000), bmp_header_only(30000, -30000), png}) {
    const auto images = read({{"titlebar.bmp", bytes}});
    ASSERT_FALSE(images);
    EXPECT_EQ(images.error(), "titlebar.bmp is 30000x30000, too big for a classic skin");
  }
}

TEST(ReadSkinImages, TitleBarFaults) {
  struct Case {
    SkinMembers members;
    const char* error_start;
  };
  std::string cut = titlebar_bmp();
  // Cutting at 1000 bytes keeps the headers but loses most pixel rows, so decoding fails and the
  // decoder's text follows "bad bmp: ".
  cut.resize(1000);
  const Case cases[] = {
      {{}, "no titlebar.bmp: not a classic Winamp skin"},
      {{{"text.bmp", titlebar_bmp()}, {"pledit.txt", "normal=#ffffff"}}, "no titlebar.bmp: not a classic Winamp skin"},
      {{{"titlebar.bmp", "BM\x10"}}, "titlebar.bmp: truncated bmp header"},
      {{{"titlebar.bmp", "GIF89a"}}, "titlebar.bmp: not a bmp or png image"},
      {{{"titlebar.bmp", cut}}, "titlebar.bmp: bad bmp: "},
  };
  for (const Case& c : cases) {
    const auto images = read(c.members);
    ASSERT_FALSE(images) << c.error_start;
    EXPECT_TRUE(images.error().starts_with(c.error_start)) << images.error();
  }
}

TEST(ReadSkinImages, PngUnderABmpNameDecodes) {
  RgbaImage bar = filled_image(302, 56, rgb(0x336699));
  // One odd pixel in the far corner of a minimum-size image shows the PNG was decoded whole and
  // the right way up, though the member is named .bmp.
  bar.set(301, 55, rgb(0xff0000));
  const auto images = read({{"titlebar.bmp", png_bytes(bar)}});
  ASSERT_TRUE(images) << images.error();
  EXPECT_EQ(images->titlebar, bar);
  EXPECT_EQ(images->name, "test");
}

TEST(ReadSkinImages, TextBitmapOutOfBoundsIsDroppedSilently) {
  struct Case {
    std::string text;
    bool kept;
  };
  std::string cut = bmp_bytes(155, 18, rgb(0));
  cut.resize(300);
  // text.bmp needs at least 155 × 18 and at most 512 wide; a cut, header-only or non-image member
  // is dropped, while the skin itself still loads.
  const Case cases[] = {
      {bmp_bytes(155, 18, rgb(0x00ff00)), true},
      {bmp_bytes(512, 512, rgb(0x00ff00)), true},
      {png_bytes(filled_image(155, 18, rgb(0x00ff00))), true},
      {bmp_bytes(154, 18, rgb(0x00ff00)), false},
      {bmp_bytes(155, 17, rgb(0x00ff00)), false},
      {bmp_bytes(513, 18, rgb(0x00ff00)), false},
      {bmp_header_only(30000, 30000), false},  // never decoded: no pixel data behind it
      {bmp_header_only(155, -30000), false},
      {cut, false},
      {"BM", false},
      {"plain text", false},
  };
  for (const Case& c : cases) {
    const auto images = read({{"titlebar.bmp", titlebar_bmp()}, {"text.bmp", c.text}});
    ASSERT_TRUE(images) << images.error();
    EXPECT_EQ(images->text.has_value(), c.kept) << c.text.size();
  }
}

TEST(ReadSkinImages, DefaultsWithoutTextMembers) {
  const auto images = read({{"titlebar.bmp", titlebar_bmp()}});
  ASSERT_TRUE(images) << images.error();
  EXPECT_FALSE(images->text);
  // Without viscolor.txt or pledit.txt: default viscolours, green normal text, white current,
  // black background, blue selection.
  EXPECT_EQ(images->viscolors, kDefaultViscolors);
  EXPECT_EQ(images->normal, rgb(0x00ff00));
  EXPECT_EQ(images->current, rgb(0xffffff));
  EXPECT_EQ(images->normalbg, rgb(0x000000));
  EXPECT_EQ(images->selectedbg, rgb(0x0000c6));
}

TEST(LineReader, SplitsAtLineFeeds) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  // Lines split at LF only; a CR just before the split or at the very end is removed, a lone inner
  // CR stays, a final LF adds no empty line, and empty input gives no lines.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\rb\r", {"a\rb"}},
  };
  for (const Case& c : cases) {
    LineReader reader{c.text};
    std::vector<std::string_view> got;
    while (const auto line = reader.next()) got.push_back(*line);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

TEST(Viscolor, LinesThatParseAndLinesThatDoNot) {
  struct Case {
    std::string_view line;
    std::optional<Rgba> colour;
  };
  // Each of three comma-separated fields is trimmed, also of Unicode space such as U+2003, and
  // read as decimal 0..255 with leading zeros and one '+' allowed, so 007,0255,00 gives 0x07ff00;
  // text after a third comma is ignored and a line starting with // yields nothing.
  const Case cases[] = {
      {"12, 34 ,56 // comment", rgb(0x0c2238)},
      {"1,2,3,4", rgb(0x010203)},
      {"+7,8,9", rgb(0x070809)},
      {"0,0,0, // Background", rgb(0x000000)},
      {"\xe2\x80\x83 255,255,255\t", rgb(0xffffff)},  // Unicode white space trims too
      {"007,0255,00", rgb(0x07ff00)},
      {"12,34", std::nullopt},
      {"12,34,256", std::nullopt},
      {"-1,2,3", std::nullopt},
      {"1,,3", std::nullopt},
      {"1,2,3a", std::nullopt},
      {"1 2 3", std::nullopt},
      {"+,1,2", std::nullopt},
      {"++1,2,3", std::nullopt},
      {"// 1,2,3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    LineReader reader{c.line};
    EXPECT_EQ(next_viscolor(reader), c.colour) << c.line;
  }
}

TEST(Viscolor, TwentyFourAtMostAndDefaultsForTheRest) {
  std::string thirty;
  // Thirty CRLF lines i,i,i are given; only the first 24 land in viscolors.
  for (int i = 0; i < 30; ++i) thirty += std::to_string(i) + "," + std::to_string(i) + "," + std::to_string(i) + "\r\n";
  auto images = read({{"titlebar.bmp", titlebar_bmp()}, {"viscolor.txt", thirty}});
  ASSERT_TRUE(images) << images.error();
  for (std::uint8_t i = 0; i < 24; ++i) EXPECT_EQ(images->viscolors[i], (Rgba{i, i, i, 255}));

  // Lines that do not parse take no slot: 9,9,9 fills slot 0 and 8,8,8 slot 1, and the other 22
  // keep their defaults.
  images = read({{"titlebar.bmp", titlebar_bmp()}, {"viscolor.txt", "junk\n9,9,9\n\xff\xfe,1\n8,8,8"}});
  ASSERT_TRUE(images) << images.error();
  EXPECT_EQ(images->viscolors[0], rgb(0x090909));
  EXPECT_EQ(images->viscolors[1], rgb(0x080808));
  for (std::size_t i = 2; i < 24; ++i) EXPECT_EQ(images->viscolors[i], kDefaultViscolors[i]) << i;
}

TEST(Pledit, KeysValuesAndOverrides) {
  struct Case {
    std::string_view text;
    Rgba normalbg;
  };
  // Keys match in any case and around spaces; leading '#'s and one '+' are skipped, short hex is
  // right-aligned (fff gives 0x000fff) and only the first six digits count; values that do not
  // parse keep the previous colour, as the last case shows.
  const Case cases[] = {
      {"NormalBG=#000080", rgb(0x000080)},
      {"  normalbg = 000080 ", rgb(0x000080)},
      {"normalbg=##000080", rgb(0x000080)},
      {"normalbg=#fff", rgb(0x000fff)},
      {"normalbg=+fff", rgb(0x000fff)},
      {"normalbg=#00008080ff", rgb(0x000080)},
      {"normalbg=#+00008", rgb(0x000008)},
      {"normalbg=#00zz80", rgb(0x000000)},
      {"normalbg=", rgb(0x000000)},
      {"normalbg=#", rgb(0x000000)},
      {"normalbg=-00080", rgb(0x000000)},
      {"[Text]\nFont=Arial\nnormalbg 000080", rgb(0x000000)},
      {"normalbg=#111111\r\nNORMALBG=#222222\r\n", rgb(0x222222)},
      {"normalbg=#111111\nnormalbg=nope", rgb(0x111111)},
  };
  for (const Case& c : cases) {
    // A fresh SkinImages per case, so each starts from the default black background.
    SkinImages images;
    read_pledit_colours(c.text, images);
    EXPECT_EQ(images.normalbg, c.normalbg) << c.text;
  }

  SkinImages images;
  // A whole pledit.txt with a section header and unknown keys such as MbBG and Font, which are
  // skipped.
  read_pledit_colours("[Text]\r\nNormal=#FFFFFF\r\nCurrent=#808080\r\nNormalBG=#000000\r\nSelectedBG=#C0C0C0\r\n"
                      "MbBG=#505050\r\nFont=Westminster\r\n",
                      images);
  EXPECT_EQ(images.normal, rgb(0xffffff));
  EXPECT_EQ(images.current, rgb(0x808080));
  EXPECT_EQ(images.normalbg, rgb(0x000000));
  EXPECT_EQ(images.selectedbg, rgb(0xc0c0c0));
}

}  // namespace
}  // namespace trovik
