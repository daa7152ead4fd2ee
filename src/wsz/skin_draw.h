#pragma once
// Painting with a classic skin's bitmaps: the windowshade strip with a text
// well moved and stretched onto the rows the bar wants, and text in the
// skin's 5 × 6 bitmap font shown at twice its size. The rectangles are worked
// out by pure functions; the draw calls only add them as textured quads.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace trovik {

// A texture painted over a screen rectangle with texture coordinates.
struct ImagePiece {
  ImVec2 min, max;        // screen
  ImVec2 uv_min, uv_max;  // 0..1

  friend bool operator==(const ImagePiece& a, const ImagePiece& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y &&
           a.uv_min.x == b.uv_min.x && a.uv_min.y == b.uv_min.y && a.uv_max.x == b.uv_max.x &&
           a.uv_max.y == b.uv_max.y;
  }
};

// What the strip is painted with.
struct StripTarget {
  ImTextureID texture{};          // the skin's "wsz-titlebar"
  ImDrawList* painter = nullptr;
  float width = 0, height = 0;    // titlebar.bmp's own size, the unit of the texture coordinates
  std::uint32_t sx = 27, sy = 29, sw = 275, sh = 14;  // the strip in titlebar.bmp
  float top = 0;                  // screen y of strip row 0
  float row_height = 2;           // screen pixels per strip row
};

// Columns c0..c1 of the 14-row strip over screen x0..x1, with the source
// well rows st..sb placed on destination rows dt..db; the rows around the
// well keep their pixels, dropped where they do not fit and made up by
// stretching the first or last row where they are missing.
[[nodiscard]] std::vector<ImagePiece> skin_strip_pieces(const StripTarget& target, std::uint32_t c0, std::uint32_t c1,
                                                        float x0, float x1, std::uint32_t st, std::uint32_t sb,
                                                        std::uint32_t dt, std::uint32_t db);
void draw_skin_strip(const StripTarget& target, std::uint32_t c0, std::uint32_t c1, float x0, float x1,
                     std::uint32_t st, std::uint32_t sb, std::uint32_t dt, std::uint32_t db);

// A cell of text.bmp's 5 × 6 glyph grid.
struct GlyphCell {
  std::uint32_t column = 0, row = 0;

  friend bool operator==(const GlyphCell&, const GlyphCell&) = default;
};
// A–Z fold to a–z (no other letters fold); none for a character the font lacks.
[[nodiscard]] std::optional<GlyphCell> glyph_cell(char32_t ch);

// One 10 × 12 cell per character of the UTF-8 text, from (x, y); characters
// without a glyph take their place but paint nothing. `width` and `height`
// are text.bmp's own size.
[[nodiscard]] std::vector<ImagePiece> skin_text_pieces(float width, float height, std::string_view text, float x,
                                                       float y);
void draw_skin_text(ImDrawList& painter, ImTextureID texture, float width, float height, std::string_view text,
                    float x, float y);

}  // namespace trovik
