/*
 * Turns skin bitmaps into ImGui image quads. skin_strip_pieces stretches one source well, rows
 * st..sb, onto destination rows dt..db of a 14-row strip, and fills the rows above and below from
 * the rows next to the source well and from its edge rows. glyph_cell maps a character to a 5 × 6
 * cell of text.bmp, and skin_text_pieces lays cells out 10 pixels apart, each drawn at 10 × 12.
 * The pieces functions only compute lists, and the draw functions paint them untinted.
 */
#include "src/wsz/skin_draw.h"

#include <algorithm>

#include "core/base/utf8.h"

namespace trovik {

std::vector<ImagePiece> skin_strip_pieces(const StripTarget& target, std::uint32_t c0, std::uint32_t c1, float x0,
                                          float x1, std::uint32_t st_in, std::uint32_t sb_in, std::uint32_t dt_in,
                                          std::uint32_t db_in) {
  // Signed from here on: a well reaching past row 13 must not wrap around.
  const auto st = static_cast<std::int64_t>(st_in), sb = static_cast<std::int64_t>(sb_in);
  const auto dt = static_cast<std::int64_t>(dt_in), db = static_cast<std::int64_t>(db_in);
  // c1 + 1 makes the right edge inclusive: with sx 27, columns 78..117 sample texture columns 105
  // up to 145, which is 40 columns.
  const float u0 = static_cast<float>(static_cast<std::int64_t>(c0) + target.sx) / target.width;
  const float u1 = static_cast<float>(static_cast<std::int64_t>(c1) + target.sx + 1) / target.width;
  const auto v = [&](std::int64_t row) { return static_cast<float>(target.sy + row) / target.height; };
  const auto y = [&](std::int64_t row) { return target.top + static_cast<float>(row) * target.row_height; };
  std::vector<ImagePiece> pieces;
  // Source rows [s0, s1) onto destination rows [d0, d1).
  const auto piece = [&](std::int64_t s0, std::int64_t s1, std::int64_t d0, std::int64_t d1) {
    pieces.push_back({{x0, y(d0)}, {x1, y(d1)}, {u0, v(s0)}, {u1, v(s1)}});
  };
  // With st 4, sb 9, dt 2 and db 11: source 2..4 goes to 0..2, the well 4..10 is stretched to
  // 2..12, and source 10..12 goes to 12..14, filling all 14 rows. When dt is above st, source row
  // 0 is stretched over the extra rows at the top.
  if (dt > st) piece(0, 1, 0, dt - st);
  const std::int64_t m = std::min(st, dt);
  if (m > 0) piece(st - m, st, dt - m, dt);
  piece(st, sb + 1, dt, db + 1);
  const std::int64_t n = std::min(13 - db, 13 - sb);
  if (n > 0) piece(sb + 1, sb + n + 1, db + 1, db + n + 1);
  const std::int64_t below = db + std::max<std::int64_t>(n, 0);
  // Any destination rows still left below are filled by stretching the last source row, 13.
  if (below < 13) piece(13, 14, below + 1, 14);
  return pieces;
}

void draw_skin_strip(const StripTarget& target, std::uint32_t c0, std::uint32_t c1, float x0, float x1,
                     std::uint32_t st, std::uint32_t sb, std::uint32_t dt, std::uint32_t db) {
  // Without a painter nothing is drawn.
  if (!target.painter) return;
  for (const ImagePiece& p : skin_strip_pieces(target, c0, c1, x0, x1, st, sb, dt, db)) {
    target.painter->AddImage(target.texture, p.min, p.max, p.uv_min, p.uv_max, IM_COL32_WHITE);
  }
}

std::optional<GlyphCell> glyph_cell(char32_t ch) {
  // Only ASCII capitals are folded; other characters are looked up as they are.
  if (ch >= U'A' && ch <= U'Z') ch = ch - U'A' + U'a';
  if (ch >= U'a' && ch <= U'z') return GlyphCell{static_cast<std::uint32_t>(ch - U'a'), 0};
  if (ch >= U'0' && ch <= U'9') return GlyphCell{static_cast<std::uint32_t>(ch - U'0'), 1};
  switch (ch) {
    case U'"': return GlyphCell{26, 0};
    case U'@': return GlyphCell{27, 0};
    case U' ': return GlyphCell{30, 0};
    case U'\u2026': return GlyphCell{10, 1};
    case U'.': return GlyphCell{11, 1};
    case U':': return GlyphCell{12, 1};
    case U'(': return GlyphCell{13, 1};
    case U')': return GlyphCell{14, 1};
    // Several look-alike characters share one cell; a character not listed here gets no cell.
    case U'-': case U'\u00b7': case U'\u2013': case U'\u2014': return GlyphCell{15, 1};
    case U'\'': case U'\u2019': return GlyphCell{16, 1};
    case U'!': return GlyphCell{17, 1};
    case U'_': return GlyphCell{18, 1};
    case U'+': return GlyphCell{19, 1};
    case U'\\': return GlyphCell{20, 1};
    case U'/': return GlyphCell{21, 1};
    case U'<': case U'[': case U'{': return GlyphCell{22, 1};
    case U'>': case U']': case U'}': return GlyphCell{23, 1};
    case U'^': return GlyphCell{24, 1};
    case U'&': return GlyphCell{25, 1};
    case U'%': return GlyphCell{26, 1};
    case U',': return GlyphCell{27, 1};
    case U'=': return GlyphCell{28, 1};
    case U'$': return GlyphCell{29, 1};
    case U'#': return GlyphCell{30, 1};
    case U'\u00e5': return GlyphCell{0, 2};
    case U'\u00f6': return GlyphCell{1, 2};
    case U'\u00e4': return GlyphCell{2, 2};
    case U'?': return GlyphCell{3, 2};
    case U'*': return GlyphCell{4, 2};
    default: return std::nullopt;
  }
}

std::vector<ImagePiece> skin_text_pieces(float width, float height, std::string_view text, float x, float y) {
  std::vector<ImagePiece> pieces;
  float left = x;
  for (const Utf8At ch : Utf8Chars(text)) {
    if (const auto cell = glyph_cell(ch.cp)) {
      const auto c = static_cast<float>(cell->column), r = static_cast<float>(cell->row);
      // The uv values divide by the texture size given, so cell (c, r) covers texture pixels
      // 5c..5c + 5 across and 6r..6r + 6 down: '0' is column 0 of row 1, rows 6 to 12.
      pieces.push_back({{left, y},
                        {left + 10, y + 12},
                        {5 * c / width, 6 * r / height},
                        {(5 * c + 5) / width, (6 * r + 6) / height}});
    }
    // Advances even for a character without a cell, which leaves a blank 10 pixels wide.
    left += 10;
  }
  return pieces;
}

void draw_skin_text(ImDrawList& painter, ImTextureID texture, float width, float height, std::string_view text,
                    float x, float y) {
  for (const ImagePiece& p : skin_text_pieces(width, height, text, x, y)) {
    painter.AddImage(texture, p.min, p.max, p.uv_min, p.uv_max, IM_COL32_WHITE);
  }
}

}  // namespace trovik
