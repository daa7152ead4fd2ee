#include "src/wsz/skin_draw.h"

#include <gtest/gtest.h>

namespace trovik {
namespace {

// A piece by its rows and columns: source rows [s0, s1) of the strip onto
// destination rows [d0, d1), given as numbers rather than coordinates.
struct Rows {
  int s0, s1, d0, d1;
};

// titlebar.bmp 344 × 87, strip at (27, 29), rows 2 screen pixels high from y 100.
StripTarget target() {
  StripTarget t;
  t.width = 344;
  t.height = 87;
  t.top = 100;
  t.row_height = 2;
  return t;
}

void expect_rows(const std::vector<ImagePiece>& pieces, const std::vector<Rows>& rows) {
  ASSERT_EQ(pieces.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const ImagePiece& p = pieces[i];
    const Rows& r = rows[i];
    EXPECT_FLOAT_EQ(p.uv_min.y, static_cast<float>(29 + r.s0) / 87);
    EXPECT_FLOAT_EQ(p.uv_max.y, static_cast<float>(29 + r.s1) / 87);
    EXPECT_FLOAT_EQ(p.min.y, 100.0f + 2.0f * static_cast<float>(r.d0));
    EXPECT_FLOAT_EQ(p.max.y, 100.0f + 2.0f * static_cast<float>(r.d1));
    // Every piece spans the whole column range.
    EXPECT_FLOAT_EQ(p.uv_min.x, 37.0f / 344);
    EXPECT_FLOAT_EQ(p.uv_max.x, 48.0f / 344);
    EXPECT_EQ(p.min.x, 5.0f);
    EXPECT_EQ(p.max.x, 40.0f);
  }
}

TEST(SkinStrip, TheWellMovesAndTheRowsAroundItFollow) {
  struct Case {
    const char* what;
    unsigned st, sb, dt, db;
    std::vector<Rows> rows;
  };
  const Case cases[] = {
      {"same rows: three pieces one to one", 4, 9, 4, 9, {{0, 4, 0, 4}, {4, 10, 4, 10}, {10, 14, 10, 14}}},
      {"squeezed, first and last row stretched",
       2, 11, 4, 9,
       {{0, 1, 0, 2}, {0, 2, 2, 4}, {2, 12, 4, 10}, {12, 14, 10, 12}, {13, 14, 12, 14}}},
      {"stretched, outer rows dropped", 5, 7, 2, 11, {{3, 5, 0, 2}, {5, 8, 2, 12}, {8, 10, 12, 14}}},
      {"the whole strip as one image", 0, 13, 0, 13, {{0, 14, 0, 14}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_rows(skin_strip_pieces(target(), 10, 20, 5, 40, c.st, c.sb, c.dt, c.db), c.rows);
  }
}

TEST(SkinStrip, RowsPastTheStripDoNotWrap) {
  // A well said to reach row 20 must not turn the row arithmetic around.
  const auto pieces = skin_strip_pieces(target(), 0, 1, 0, 4, 4, 20, 4, 9);
  ASSERT_FALSE(pieces.empty());
  for (const ImagePiece& p : pieces) {
    EXPECT_GE(p.min.y, 100.0f);
    EXPECT_LE(p.max.y, 128.0f);
  }
}

TEST(GlyphCell, TheFontTable) {
  struct Case {
    char32_t ch;
    std::optional<GlyphCell> cell;
  };
  const Case cases[] = {
      {U'a', GlyphCell{0, 0}},       {U'Q', GlyphCell{16, 0}},      {U'z', GlyphCell{25, 0}},
      {U'"', GlyphCell{26, 0}},      {U'@', GlyphCell{27, 0}},      {U' ', GlyphCell{30, 0}},
      {U'0', GlyphCell{0, 1}},       {U'7', GlyphCell{7, 1}},       {U'\u2026', GlyphCell{10, 1}},
      {U'.', GlyphCell{11, 1}},      {U':', GlyphCell{12, 1}},      {U'(', GlyphCell{13, 1}},
      {U')', GlyphCell{14, 1}},      {U'-', GlyphCell{15, 1}},      {U'\u00b7', GlyphCell{15, 1}},
      {U'\u2013', GlyphCell{15, 1}}, {U'\u2014', GlyphCell{15, 1}}, {U'\'', GlyphCell{16, 1}},
      {U'\u2019', GlyphCell{16, 1}}, {U'!', GlyphCell{17, 1}},      {U'_', GlyphCell{18, 1}},
      {U'+', GlyphCell{19, 1}},      {U'\\', GlyphCell{20, 1}},     {U'/', GlyphCell{21, 1}},
      {U'<', GlyphCell{22, 1}},      {U'[', GlyphCell{22, 1}},      {U'{', GlyphCell{22, 1}},
      {U'>', GlyphCell{23, 1}},      {U']', GlyphCell{23, 1}},      {U'}', GlyphCell{23, 1}},
      {U'^', GlyphCell{24, 1}},      {U'&', GlyphCell{25, 1}},      {U'%', GlyphCell{26, 1}},
      {U',', GlyphCell{27, 1}},      {U'=', GlyphCell{28, 1}},      {U'$', GlyphCell{29, 1}},
      {U'#', GlyphCell{30, 1}},      {U'\u00e5', GlyphCell{0, 2}},  {U'\u00f6', GlyphCell{1, 2}},
      {U'\u00e4', GlyphCell{2, 2}},  {U'?', GlyphCell{3, 2}},       {U'*', GlyphCell{4, 2}},
      // Only A–Z fold; the font has no capitals of its own letters.
      {U'\u00c4', std::nullopt},     {U'\u00c5', std::nullopt},     {U'\u00d6', std::nullopt},
      {U'\u00e9', std::nullopt},     {U'~', std::nullopt},          {U';', std::nullopt},
      {U'\t', std::nullopt},         {U'\u276f', std::nullopt},     {U'\ufffd', std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph_cell(c.ch), c.cell) << static_cast<std::uint32_t>(c.ch);
}

TEST(SkinText, EveryCharacterTakesTenPixels) {
  const float w = 155, h = 74;
  const auto cell = [&](float x, float c, float r) {
    return ImagePiece{{x, 7}, {x + 10, 19}, {5 * c / w, 6 * r / h}, {(5 * c + 5) / w, (6 * r + 6) / h}};
  };
  EXPECT_EQ(skin_text_pieces(w, h, "A\u00b7B", 50, 7),
            (std::vector<ImagePiece>{cell(50, 0, 0), cell(60, 15, 1), cell(70, 1, 0)}));
  // "é" has no cell: nothing painted, but "!" still moves on.
  EXPECT_EQ(skin_text_pieces(w, h, "\u00e9!", 50, 7), (std::vector<ImagePiece>{cell(60, 17, 1)}));
  // A space is a glyph like any other; a broken byte takes one cell.
  EXPECT_EQ(skin_text_pieces(w, h, " \xff" "a", 50, 7), (std::vector<ImagePiece>{cell(50, 30, 0), cell(70, 0, 0)}));
  EXPECT_TRUE(skin_text_pieces(w, h, "", 50, 7).empty());
}

}  // namespace
}  // namespace trovik
