/*
 * Tests skin analysis on synthetic title bars. find_strip_wells finds two wells in the strip by
 * walking runs of alike colour with scan_strip_run. text_background_colour and font_colour read
 * their colours from text.bmp or from the title bar. derive_glyph_image makes transparent glyph
 * and badge images, skin_palette builds the interface palette, and analyse_skin fills a
 * SkinAnalysis from all of these. Blocks are painted in strip coordinates, offset by kStripX and
 * kStripY, so expected wells read straight from the block bounds.
 */
#include "src/wsz/skin_analysis.h"

#include <gtest/gtest.h>

#include "tests/src/wsz/skin_test_support.h"

namespace trovik {
namespace {

using testing::filled_image;

// A 344 × 87 title bar in one colour with a block painted in strip
// coordinates (inclusive bounds).
struct StripBlock {
  // Inclusive strip columns and rows, so left = right paints a single column.
  std::uint32_t left, right, top, bottom;
  Rgba colour;
};

// Blocks are painted in order, so a later block overwrites an earlier one where they overlap.
SkinImages skin_with_strip(Rgba surround, std::initializer_list<StripBlock> blocks) {
  SkinImages images;
  images.titlebar = filled_image(344, 87, surround);
  for (const StripBlock& b : blocks) {
    for (std::uint32_t r = b.top; r <= b.bottom; ++r) {
      for (std::uint32_t c = b.left; c <= b.right; ++c) images.titlebar.set(c + kStripX, r + kStripY, b.colour);
    }
  }
  images.viscolors = kDefaultViscolors;
  return images;
}

TEST(StripWells, FoundOrFallenBackTo) {
  struct Case {
    const char* what;
    SkinImages images;
    StripWells wells;
  };
  const Rgba grey = rgb(0x808080);
  // Each expected value lists the first well's left, right, top and bottom, then the same for the
  // second well; the second always starts one column past the first. A strip with no well gives
  // 70–125 and rows 4–9, followed by 126–162.
  const Case cases[] = {
      {"a block well on a contrasting surround", skin_with_strip(grey, {{80, 120, 3, 10, rgb(0x000000)}}),
       {80, 120, 3, 10, 121, 162, 3, 10}},
      {"a uniform strip", skin_with_strip(grey, {}), {70, 125, 4, 9, 126, 162, 4, 9}},
      // Nearly alike (24 apart in every channel) counts as the same colour.
      {"a strip within tolerance", skin_with_strip(grey, {{0, 274, 0, 13, rgb(0x989898)}, {100, 100, 6, 6, grey}}),
       {70, 125, 4, 9, 126, 162, 4, 9}},
      {"column 99 differs from column 100", skin_with_strip(grey, {{99, 99, 0, 13, rgb(0x000000)}}),
       {78, 117, 4, 9, 118, 162, 4, 9}},
      {"a second well of its own", skin_with_strip(grey, {{80, 120, 3, 10, rgb(0x000000)}, {140, 200, 5, 8, rgb(0x0000ff)}}),
       {80, 120, 3, 10, 121, 162, 5, 8}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_strip_wells(c.images), c.wells) << c.what;
}

TEST(StripWells, SecondWellReachesAtLeastColumn152) {
  // Everything from column 151 on is black, so a rightward run from 150 stops at once, yet the
  // second well still reaches column 152.
  const SkinImages images = skin_with_strip(rgb(0x808080), {{151, 274, 0, 13, rgb(0x000000)}});
  EXPECT_EQ(scan_strip_run(images, 150, 1, 0, 0, 162), 150);
  EXPECT_EQ(find_strip_wells(images).w2_right, 152u);
}

TEST(StripWells, RunsStopAtTheirBoundsAndNeverLoop) {
  const SkinImages images = skin_with_strip(rgb(0x808080), {});
  // As called here the arguments are a start column, a column step, a row step, then the low and
  // high bounds; a run walks while pixels stay alike and stops at the bound it meets. Even with no
  // step at all the call returns (here 6).
  EXPECT_EQ(scan_strip_run(images, 100, 0, 0, 1, 12), 6);
  EXPECT_EQ(scan_strip_run(images, 100, 0, -1, 1, 12), 1);
  EXPECT_EQ(scan_strip_run(images, 100, 0, 1, 1, 12), 12);
  EXPECT_EQ(scan_strip_run(images, 100, 1, 0, 0, 125), 125);
  EXPECT_EQ(scan_strip_run(images, 100, -1, 0, 70, 275), 70);
  EXPECT_EQ(scan_strip_run(images, 100, 1, 0, 0, 50), 100);  // the first step is already out of bounds
  EXPECT_EQ(scan_strip_run(images, 300, 1, 0, 0, 400), 400);  // columns past the strip read its last one
  EXPECT_EQ(scan_strip_run(SkinImages{}, 100, 1, 0, 0, 125), 125);  // an empty image reads as black
}

SkinImages skin_with_text(Rgba well, Rgba background) {
  SkinImages images = skin_with_strip(well, {});
  images.text = filled_image(155, 18, background);
  return images;
}

TEST(TextBackground, FromTheSpaceGlyphOrTheFirstWell) {
  SkinImages images = skin_with_strip(rgb(0x808080), {});
  // Without text.bmp the colour comes from title-bar pixel (109, 36) and with it from text.bmp
  // pixel (152, 2); either way the alpha is dropped and the result is opaque.
  images.titlebar.set(109, 36, Rgba{1, 2, 3, 0});
  EXPECT_EQ(text_background_colour(images), rgb(0x010203));
  images.text = filled_image(155, 18, rgb(0x0000ff));
  images.text->set(152, 2, Rgba{9, 8, 7, 10});
  EXPECT_EQ(text_background_colour(images), rgb(0x090807));
}

TEST(GlyphImage, BackgroundClearedOnlyWhenItLooksLikeTheWell) {
  // The same black text background is cleared against a 0x404040 well but kept against a white
  // one. Pixels within 24 of the background go with it, and 25 away is ink.
  for (const auto& [well, cleared] : {std::pair{rgb(0xffffff), false}, std::pair{rgb(0x404040), true}}) {
    SkinImages images = skin_with_text(well, rgb(0x000000));
    images.text->set(1, 0, rgb(0xffffff));
    images.text->set(2, 0, rgb(0x181818));  // within 24 of the background
    images.text->set(3, 0, rgb(0x190000));  // 25 away in red
    const auto glyphs = derive_glyph_image(images, GlyphMode::glyphs, rgb(0));
    ASSERT_TRUE(glyphs);
    const Rgba clear{0, 0, 0, 0};
    EXPECT_EQ(glyphs->at(0, 0), cleared ? clear : rgb(0x000000));
    EXPECT_EQ(glyphs->at(2, 0), cleared ? clear : rgb(0x181818));
    EXPECT_EQ(glyphs->at(1, 0), rgb(0xffffff));
    EXPECT_EQ(glyphs->at(3, 0), rgb(0x190000));
  }
  // No text.bmp means no glyph image.
  EXPECT_FALSE(derive_glyph_image(skin_with_strip(rgb(0), {}), GlyphMode::glyphs, rgb(0)));
}

// Against a black background, 0xffffff and 0xa0a0a0 take the mask colour, 0x606060 and the
// untouched pixels are cleared.
TEST(GlyphImage, BadgeMaskKeepsTheStrongestHalf) {
  SkinImages images = skin_with_text(rgb(0x000000), rgb(0x000000));
  images.text->set(0, 0, rgb(0xffffff));
  images.text->set(1, 0, rgb(0xa0a0a0));
  images.text->set(2, 0, rgb(0x606060));
  const Rgba mask{10, 20, 30, 255};
  const auto badge = derive_glyph_image(images, GlyphMode::badge, mask);
  ASSERT_TRUE(badge);
  const Rgba clear{0, 0, 0, 0};
  EXPECT_EQ(badge->at(0, 0), mask);
  EXPECT_EQ(badge->at(1, 0), mask);
  EXPECT_EQ(badge->at(2, 0), clear);
  EXPECT_EQ(badge->at(100, 10), clear);

  // All background: nothing stands out, so every pixel takes the mask.
  const auto flat = derive_glyph_image(skin_with_text(rgb(0), rgb(0x123456)), GlyphMode::badge, mask);
  ASSERT_TRUE(flat);
  // i walks all 155 × 18 pixels row by row: column i % 155, row i / 155.
  for (std::uint32_t i = 0; i < 155 * 18; ++i) ASSERT_EQ(flat->at(i % 155, i / 155), mask) << i;
  EXPECT_FALSE(derive_glyph_image(skin_with_strip(rgb(0), {}), GlyphMode::badge, mask));
}

TEST(FontColour, MostFrequentInkOfTheFirstCell) {
  const Rgba fallback = rgb(0x00ff00);
  SkinImages images = skin_with_text(rgb(0), rgb(0x000000));
  EXPECT_EQ(font_colour(images, rgb(0x000000), fallback), fallback);  // only background

  // Ten green pixels fill columns 0–4 of rows 0 and 1 and three red ones sit in row 5. The 150
  // blue pixels outnumber both but lie at x ≥ 5, outside the first cell, so green wins.
  for (std::uint32_t i = 0; i < 10; ++i) images.text->set(i % 5, i / 5, rgb(0x00e200));
  for (std::uint32_t x = 0; x < 3; ++x) images.text->set(x, 5, rgb(0xff0000));
  for (std::uint32_t x = 5; x < 155; ++x) images.text->set(x, 0, rgb(0x0000ff));  // outside the cell
  EXPECT_EQ(font_colour(images, rgb(0x000000), fallback), rgb(0x00e200));
  EXPECT_EQ(font_colour(skin_with_strip(rgb(0), {}), rgb(0), fallback), fallback);  // no text.bmp
}

TEST(SkinPalette, DarkAndLightBackgrounds) {
  SkinImages images = skin_with_strip(rgb(0), {});
  // A black well yields a dark palette, while white normalbg (below) yields a light one, with the
  // playlist green made readable on white.
  Palette p = skin_palette(images, rgb(0x00ff00), rgb(0x000000));
  EXPECT_EQ(p.bg, rgb(0x000000));
  EXPECT_EQ(p.panel, rgb(0x0c0c0c));
  EXPECT_EQ(p.btn, rgb(0x1e1e1e));
  EXPECT_EQ(p.edge, rgb(0x3f3f3f));
  EXPECT_EQ(p.btnedge, rgb(0x666666));
  EXPECT_EQ(p.well, rgb(0x000000));
  EXPECT_EQ(p.well_dark, rgb(0x000000));
  // The default playlist colours.
  EXPECT_EQ(p.fg, rgb(0x00ff00));
  EXPECT_EQ(p.dim, rgb(0x4cb74c));  // #009900 lightened once
  EXPECT_EQ(p.hi, rgb(0xffffff));
  EXPECT_EQ(p.sel, rgb(0x0000c6));
  EXPECT_EQ(p.sel_fg, rgb(0xffffff));
  EXPECT_EQ(p.alert, rgb(0xd57668));
  EXPECT_EQ(p.amber, rgb(0xef3110));
  EXPECT_EQ(p.lcd, rgb(0x00ff00));
  EXPECT_EQ(p.lcd_dim, readable_colour(rgb(0x007f00), rgb(0)));

  images.normalbg = rgb(0xffffff);
  p = skin_palette(images, rgb(0x00ff00), rgb(0x000000));
  EXPECT_EQ(p.bg, rgb(0xb2b2b2));
  EXPECT_EQ(p.panel, rgb(0xf2f2f2));
  EXPECT_EQ(p.btn, rgb(0xe0e0e0));
  EXPECT_EQ(p.edge, rgb(0xbfbfbf));
  EXPECT_EQ(p.btnedge, rgb(0x999999));
  EXPECT_EQ(p.well, rgb(0xffffff));
  EXPECT_EQ(p.well_dark, rgb(0x7f7f7f));
  EXPECT_EQ(p.fg, readable_colour(rgb(0x00ff00), rgb(0xffffff)));
}

TEST(SkinPalette, LcdIsReadableAgainstTheFontBackground) {
  const SkinImages images = skin_with_strip(rgb(0), {});
  // Even a dark-grey font on a near-black background is pushed to a luma gap of at least 100, and
  // every listed colour is opaque.
  const Palette p = skin_palette(images, rgb(0x202020), rgb(0x101010));
  EXPECT_EQ(p.lcd, readable_colour(rgb(0x202020), rgb(0x101010)));
  EXPECT_GE(std::abs(luma(p.lcd) - luma(rgb(0x101010))), 100.0f);
  for (const Rgba c : {p.bg, p.panel, p.lcd, p.lcd_dim, p.sel_fg, p.amber}) EXPECT_EQ(c.a, 255);
}

TEST(AnalyseSkin, EverythingTheLoaderInstalls) {
  SkinImages plain = skin_with_strip(rgb(0x808080), {});
  plain.normal = rgb(0x33cc33);
  const SkinAnalysis a = analyse_skin(plain);
  EXPECT_EQ(a.wells, find_strip_wells(plain));
  EXPECT_EQ(a.text_background, rgb(0x808080));
  // With no text.bmp the font is the playlist's normal colour and neither glyph nor badge image is
  // made.
  EXPECT_EQ(a.font, rgb(0x33cc33));  // no text.bmp: the playlist's normal colour
  EXPECT_EQ(a.titlebar_4x, upscale_4x(plain.titlebar));
  EXPECT_FALSE(a.glyphs_4x);
  EXPECT_FALSE(a.badge_4x);

  SkinImages with_text = skin_with_text(rgb(0x000000), rgb(0x000000));
  with_text.text->set(1, 1, rgb(0xffffff));
  const SkinAnalysis b = analyse_skin(with_text);
  ASSERT_TRUE(b.glyphs_4x);
  ASSERT_TRUE(b.badge_4x);
  // 155 × 18 at four times is 620 × 72.
  EXPECT_EQ(b.glyphs_4x->width, 620u);
  EXPECT_EQ(b.glyphs_4x->height, 72u);
  EXPECT_EQ(b.font, rgb(0xffffff));
  EXPECT_EQ(b.glyphs_4x->at(0, 0), (Rgba{0, 0, 0, 0}));
  // Badge pixel (5, 5) lies in the block of text pixel (1, 1), the only ink. The background around
  // it, like the glyph image's corner, is cleared.
  EXPECT_EQ(b.badge_4x->at(5, 5), rgb(0x000000));
  EXPECT_EQ(b.badge_4x->at(0, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(b.palette, skin_palette(with_text, b.font, b.text_background));
}

}  // namespace
}  // namespace trovik
