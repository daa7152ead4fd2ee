/*
 * Derives what the skin code needs from a classic skin's titlebar and text bitmaps: the strip's
 * text wells, the font and its background colours, glyph and badge images, and a palette. Colours
 * are compared through alike, which allows 24 per channel on r, g and b and ignores alpha.
 * analyse_skin calls the steps in dependency order: the text background first, then the font
 * colour that needs it, then the palette that needs both. The titlebar and any derived glyph
 * images are finally upscaled four times.
 */
#include "src/wsz/skin_analysis.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace trovik {
namespace {

constexpr int kLikeTolerance = 24;

bool alike(Rgba a, Rgba b) {
  // The channels are promoted to int before subtracting, so the difference can be negative rather
  // than wrapping; 24 apart is alike, 25 is not.
  return std::abs(a.r - b.r) <= kLikeTolerance && std::abs(a.g - b.g) <= kLikeTolerance &&
         std::abs(a.b - b.b) <= kLikeTolerance;
}

std::uint8_t clamp_channel(float v) {
  // Catches negatives and NaN alike, both becoming 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v);
}

// r, g, b × k, clamped and truncated; opaque.
Rgba scaled(Rgba c, float k) {
  return {clamp_channel(c.r * k), clamp_channel(c.g * k), clamp_channel(c.b * k), 255};
}

// Each of r, g, b moved the fraction t of the way toward white.
Rgba toward_white(Rgba c, float t) {
  // 100 with t = 0.25 becomes 100 + 155 × 0.25 = 138.75, so 138.
  auto up = [t](std::uint8_t v) { return clamp_channel(v + (255.0f - v) * t); };
  return {up(c.r), up(c.g), up(c.b), 255};
}

Rgba opaque(Rgba c) { return {c.r, c.g, c.b, 255}; }

}  // namespace

// The reference is titlebar row 35, strip row 6, in the start column. Every sampled column is
// capped at strip column 274 and every row at 13, and both are capped at the image's last pixel,
// so a small titlebar is read at its edge rather than past it.
std::int32_t scan_strip_run(const SkinImages& images, std::int32_t x, std::int32_t dx, std::int32_t dy,
                            std::int32_t lo, std::int32_t hi) {
  const RgbaImage& bar = images.titlebar;
  const std::int64_t last_x = std::int64_t{bar.width} - 1;
  const std::int64_t last_y = std::int64_t{bar.height} - 1;
  const std::int64_t start_x = std::min<std::int64_t>(std::int64_t{x} + kStripX, last_x);
  const Rgba reference = bar.at(start_x, std::min<std::int64_t>(35, last_y));
  const auto bitmap_y = [&](std::int64_t row) { return std::min(std::min<std::int64_t>(row, 13) + kStripY, last_y); };

  if (dx != 0) {
    std::int64_t accepted = x;
    // A horizontal scan moves the row by dy at each step too; the run ends at the first column
    // outside lo..hi or the first pixel unlike the reference.
    for (std::int64_t k = 1;; ++k) {
      const std::int64_t c = std::int64_t{x} + k * dx;
      const std::int64_t j = 6 + k * std::int64_t{dy};
      if (c < lo || c > hi) break;
      const std::int64_t px = std::min(std::min<std::int64_t>(c, 274) + kStripX, last_x);
      if (!alike(bar.at(px, bitmap_y(j)), reference)) break;
      accepted = c;
    }
    return static_cast<std::int32_t>(accepted);
  }
  // A step of zero in both directions would look at the start pixel forever.
  if (dy == 0) return 6;
  std::int64_t accepted = 6;
  // Scanning up from row 6 with dy = −1 and lo = 1: if rows 5 to 3 match and row 2 does not, the
  // result is 3.
  for (std::int64_t k = 1;; ++k) {
    const std::int64_t j = 6 + k * std::int64_t{dy};
    if (j < lo || j > hi) break;
    if (!alike(bar.at(start_x, bitmap_y(j)), reference)) break;
    accepted = j;
  }
  return static_cast<std::int32_t>(accepted);
}

StripWells find_strip_wells(const SkinImages& images) {
  StripWells w;
  const auto run = [&](std::int32_t x, std::int32_t dx, std::int32_t dy, std::int32_t lo, std::int32_t hi) {
    return static_cast<std::uint32_t>(std::max(0, scan_strip_run(images, x, dx, dy, lo, hi)));
  };

  // An upward run never returns a row below 6 and a downward one never above it, so top ≤ bottom
  // and the unsigned difference cannot wrap.
  const std::uint32_t top1 = run(100, 0, -1, 1, 12), bottom1 = run(100, 0, 1, 1, 12);
  // A measured well taller than 9 rows is ignored and the default rows 4..9 stay; top 3 and bottom
  // 10 (7 apart) are accepted.
  if (bottom1 - top1 <= 9) {
    w.w1_top = top1;
    w.w1_bottom = bottom1;
  }
  const std::uint32_t left1 = run(100, -1, 0, 70, 275), right1 = run(100, 1, 0, 0, 125);
  // The columns are taken only as a pair, and only when the left edge is below 91 and the right
  // edge reaches 110.
  if (left1 < 91 && right1 >= 110) {
    w.w1_left = left1;
    w.w1_right = right1;
  }

  const std::uint32_t top2 = run(150, 0, -1, 1, 12), bottom2 = run(150, 0, 1, 1, 12);
  // When the second well measures too tall, it borrows the first well's rows, measured or default.
  w.w2_top = bottom2 - top2 > 9 ? w.w1_top : top2;
  w.w2_bottom = bottom2 - top2 > 9 ? w.w1_bottom : bottom2;
  // The leftward scan stops just right of the first well, so the two wells never overlap.
  w.w2_left = run(130, -1, 0, static_cast<std::int32_t>(w.w1_right) + 1, 275);
  w.w2_right = std::max<std::uint32_t>(run(150, 1, 0, 0, 162), 152);
  return w;
}

Rgba text_background_colour(const SkinImages& images) {
  if (images.text) return opaque(images.text->at(152, 2));
  return opaque(images.titlebar.at(109, 36));
}

std::optional<RgbaImage> derive_glyph_image(const SkinImages& images, GlyphMode mode, Rgba mask) {
  if (!images.text) return std::nullopt;
  RgbaImage out = *images.text;
  const Rgba t = text_background_colour(images);
  const float t_luma = luma(t);
  // The smaller of the two counts keeps the loops inside a pixel buffer that is shorter than width
  // × height.
  const std::size_t count = std::min(std::size_t{out.width} * out.height, out.pixels.size() / 4);
  const auto pixel = [&](std::size_t i) {
    const std::uint8_t* p = out.pixels.data() + i * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
  };
  const auto put = [&](std::size_t i, Rgba c) {
    std::uint8_t* p = out.pixels.data() + i * 4;
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  };
  const Rgba clear{0, 0, 0, 0};

  if (mode == GlyphMode::glyphs) {
    // Only a font background that looks like the first well is cleared; a
    // font drawn on a contrasting block keeps its block.
    const float well_luma = luma(images.titlebar.at(127, 35));
    // The font background is cleared only when its luma is within 80 of the first well's.
    if (std::fabs(t_luma - well_luma) > 80.0f) return out;
    for (std::size_t i = 0; i < count; ++i) {
      if (alike(pixel(i), t)) put(i, clear);
    }
    return out;
  }

  float strongest = 0.0f;
  for (std::size_t i = 0; i < count; ++i) strongest = std::max(strongest, std::fabs(luma(pixel(i)) - t_luma));
  const Rgba ink = opaque(mask);
  // Pixels whose contrast with the background is at least half the strongest become the opaque
  // mask colour and the rest become clear: if the strongest is 120, the cut is 60.
  for (std::size_t i = 0; i < count; ++i) {
    put(i, std::fabs(luma(pixel(i)) - t_luma) >= 0.5f * strongest ? ink : clear);
  }
  return out;
}

Rgba font_colour(const SkinImages& images, Rgba text_background, Rgba fallback) {
  if (!images.text) return fallback;
  // Counted in scan order so that a tie goes to the colour met first.
  std::vector<std::pair<Rgba, int>> counts;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 5; ++x) {
      const Rgba p = opaque(images.text->at(x, y));
      // Matching here is exact on r, g and b, with no tolerance.
      if (p == opaque(text_background)) continue;
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& e) { return e.first == p; });
      if (it == counts.end()) counts.emplace_back(p, 1);
      else ++it->second;
    }
  }
  if (counts.empty()) return fallback;
  const auto best = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  return best->first;
}

Palette skin_palette(const SkinImages& images, Rgba font, Rgba text_background) {
  const Rgba nbg = opaque(images.normalbg);
  // Dark skins lighten normalbg for each shade and light ones darken it: (40, 40, 40) gives a bg
  // of 20 and a panel of 40 + 215 × 0.05 = 50.75, so 50; (200, 200, 200) gives 140 and 190.
  const bool dark = luma(nbg) < 128.0f;
  const auto shade = [&](float toward, float scale) { return dark ? toward_white(nbg, toward) : scaled(nbg, scale); };
  Palette p;
  p.bg = scaled(nbg, dark ? 0.5f : 0.7f);
  p.panel = shade(0.05f, 0.95f);
  p.btn = shade(0.12f, 0.88f);
  p.edge = shade(0.25f, 0.75f);
  p.btnedge = shade(0.40f, 0.60f);
  p.fg = readable_colour(opaque(images.normal), nbg);
  p.dim = readable_colour(scaled(p.fg, 0.6f), nbg);
  p.hi = readable_colour(opaque(images.current), nbg);
  p.well = nbg;
  p.well_dark = scaled(nbg, 0.5f);
  // The LCD colours are made readable against the font background, where that text sits, rather
  // than against normalbg.
  p.lcd = readable_colour(opaque(font), opaque(text_background));
  p.lcd_dim = readable_colour(scaled(p.lcd, 0.5f), opaque(text_background));
  p.sel = opaque(images.selectedbg);
  p.sel_fg = readable_colour(opaque(images.current), p.sel);
  p.alert = readable_colour(rgb(0xc43c28), nbg);
  p.amber = readable_colour(opaque(images.viscolors[2]), nbg);
  return p;
}

SkinAnalysis analyse_skin(const SkinImages& images) {
  SkinAnalysis a;
  a.wells = find_strip_wells(images);
  a.text_background = text_background_colour(images);
  a.font = font_colour(images, a.text_background, images.normal);
  a.palette = skin_palette(images, a.font, a.text_background);
  a.titlebar_4x = upscale_4x(images.titlebar);
  if (auto glyphs = derive_glyph_image(images, GlyphMode::glyphs, rgb(0x000000))) a.glyphs_4x = upscale_4x(*glyphs);
  if (auto badge = derive_glyph_image(images, GlyphMode::badge, rgb(0x000000))) a.badge_4x = upscale_4x(*badge);
  return a;
}

}  // namespace trovik
