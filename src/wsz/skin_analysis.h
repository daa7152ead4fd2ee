#pragma once
// What a classic skin does not state outright, worked out from its images:
// the text wells of the windowshade strip, the bitmap font's colours, the
// glyph and badge images and a whole palette. Pure: no GUI, no files.

#include <cstdint>
#include <optional>

#include "src/wsz/image.h"
#include "src/image/palette.h"
#include "src/wsz/skin_images.h"

namespace trovik {

// The windowshade strip: titlebar.bmp x 27..301, y 29..42 (a second strip
// for the unfocused window lies at y 42..55).
inline constexpr std::uint32_t kStripX = 27, kStripY = 29, kStripWidth = 275, kStripHeight = 14;

// Two text wells in strip coordinates, bounds inclusive.
struct StripWells {
  std::uint32_t w1_left = 78, w1_right = 117, w1_top = 4, w1_bottom = 9;
  std::uint32_t w2_left = 0, w2_right = 152, w2_top = 4, w2_bottom = 9;

  friend bool operator==(const StripWells&, const StripWells&) = default;
};

// Follows a run of like-coloured pixels (within 24 per channel of the start
// pixel) from strip (x, 6) in steps of (dx, dy) while inside lo..hi; returns
// the last column accepted (the last row when dx is 0), or the start.
[[nodiscard]] std::int32_t scan_strip_run(const SkinImages& images, std::int32_t x, std::int32_t dx, std::int32_t dy,
                                          std::int32_t lo, std::int32_t hi);
[[nodiscard]] StripWells find_strip_wells(const SkinImages& images);

// The font's background: text.bmp (152, 2), in the space glyph's cell; without
// a text.bmp the title bar's (109, 36), inside the first well.
[[nodiscard]] Rgba text_background_colour(const SkinImages& images);

enum class GlyphMode : std::uint8_t {
  glyphs = 0,  // text.bmp with a background like the first well's cleared
  badge = 1,   // a one-colour mask of the glyphs' strongest strokes
};
// None when the skin has no text.bmp.
[[nodiscard]] std::optional<RgbaImage> derive_glyph_image(const SkinImages& images, GlyphMode mode, Rgba mask);

// The most frequent non-background colour of the first glyph cell ("a");
// the fallback without a text.bmp or when the cell holds only background.
[[nodiscard]] Rgba font_colour(const SkinImages& images, Rgba text_background, Rgba fallback);

[[nodiscard]] Palette skin_palette(const SkinImages& images, Rgba font, Rgba text_background);

// Everything the skin loader installs, ready for upload: the 4× images are
// the "wsz-titlebar", "wsz-glyphs" and "wsz-badge" textures (straight alpha).
struct SkinAnalysis {
  StripWells wells;
  Rgba text_background;
  Rgba font;
  Palette palette;
  RgbaImage titlebar_4x;
  std::optional<RgbaImage> glyphs_4x;  // present exactly when the skin has a text.bmp
  std::optional<RgbaImage> badge_4x;   // the badge mask in black
};
[[nodiscard]] SkinAnalysis analyse_skin(const SkinImages& images);

}  // namespace trovik
