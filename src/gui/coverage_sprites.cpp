/*
 * Bakes round shapes into the font atlas and finds them again at draw time. reserve rasterises
 * each shape at every sub-pixel phase and reserves one atlas rectangle per phase; this must happen
 * before the atlas is built. paint then copies the coverage into the built pixels and records the
 * UVs. find maps a centre in points to whole-pixel placement plus the nearest baked phase. A
 * registry keyed by atlas lets find_coverage_sprite reach the sprites through the current ImGui
 * context alone.
 */
#include "src/gui/coverage_sprites.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace trovik {
namespace {

// Room from the shape's centre to the sprite's edge in pixels: its outer
// edge, its one-pixel fall-off and a clear pixel.
int margin_for(RoundShape shape, float scale) {
  // Example: disc radius 5 at scale 1 gives outer 5.5, so the margin is 6 + 1 = 7 and the side is
  // 15; the ring {3.6, 1} gives outer 4.6, so the margin is 6.
  const float outer = shape.thickness > 0 ? (shape.radius + shape.thickness * 0.5f) * scale + 0.5f
                                          : shape.radius * scale + 0.5f;
  return static_cast<int>(std::ceil(outer)) + 1;
}

struct Registered {
  const ImFontAtlas* atlas;
  const CoverageSprites* sprites;
};
// Only the GUI thread draws and builds fonts.
std::vector<Registered>& registry() {
  // Maps an atlas to its sprites; no locking, since only one thread touches it.
  static std::vector<Registered> entries;
  return entries;
}

}  // namespace

Coverage rasterise_round_shape(RoundShape shape, float scale, float phase_x, float phase_y) {
  const int margin = margin_for(shape, scale);
  Coverage out;
  out.margin = margin;
  // The extra pixel leaves room for a centre moved right or down by a phase of up to three
  // quarters of a pixel.
  out.side = 2 * margin + 1;  // one more for the phase
  out.alpha.resize(static_cast<std::size_t>(out.side) * static_cast<std::size_t>(out.side));
  const float radius = shape.radius * scale;
  const float width = shape.thickness * scale;
  for (int row = 0; row < out.side; ++row) {
    for (int col = 0; col < out.side; ++col) {
      // Distance is measured from the pixel's centre to the shape's centre, which sits at margin +
      // phase.
      const float dx = static_cast<float>(col - margin) + 0.5f - phase_x;
      const float dy = static_cast<float>(row - margin) + 0.5f - phase_y;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Full inside, none half a pixel beyond the edge, linear between.
      const float cover = shape.thickness > 0 ? (width + 1.0f) * 0.5f - std::abs(d - radius) : radius + 0.5f - d;
      // For a disc of radius 5, a pixel at d = 5 gets cover 0.5 and alpha 128. For the ring {3.6,
      // 1}, cover is 1 − |d − 3.6|: full on the radius, none a pixel away. The + 0.5 rounds to the
      // nearest value.
      const float a = std::clamp(cover, 0.0f, 1.0f) * 255.0f + 0.5f;
      out.alpha[static_cast<std::size_t>(row * out.side + col)] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

void CoverageSprites::reserve(ImFontAtlas& atlas, std::vector<RoundShape> shapes, float scale) {
  entries_.clear();
  scale_ = scale;
  const float step = 1.0f / kCoveragePhases;
  // Each shape gets kCoveragePhases² consecutive entries, py-major then px, and find indexes by
  // that order. Duplicate shapes add unused blocks, because find takes only the first match.
  for (RoundShape shape : shapes) {
    for (int py = 0; py < kCoveragePhases; ++py) {
      for (int px = 0; px < kCoveragePhases; ++px) {
        Coverage coverage = rasterise_round_shape(shape, scale, static_cast<float>(px) * step,
                                                  static_cast<float>(py) * step);
        const int rect = atlas.AddCustomRectRegular(coverage.side, coverage.side);
        entries_.push_back({shape, rect, std::move(coverage), false, {}, {}});
      }
    }
  }
}

void CoverageSprites::paint(ImFontAtlas& atlas) {
  for (Entry& e : entries_) {
    // A rectangle index no longer in the atlas, or one left unpacked, stays unpainted, and find
    // then returns nothing for it.
    if (e.rect < 0 || e.rect >= atlas.CustomRects.Size) continue;
    const ImFontAtlasCustomRect& r = atlas.CustomRects[e.rect];
    if (!r.IsPacked()) continue;
    for (int row = 0; row < e.coverage.side; ++row) {
      for (int col = 0; col < e.coverage.side; ++col) {
        const std::uint8_t a = e.coverage.alpha[static_cast<std::size_t>(row * e.coverage.side + col)];
        // The atlas rows are TexWidth texels wide; whichever of the alpha and RGBA buffers exist
        // both get written.
        const int at = (r.Y + row) * atlas.TexWidth + r.X + col;
        if (atlas.TexPixelsAlpha8 != nullptr) atlas.TexPixelsAlpha8[at] = a;
        if (atlas.TexPixelsRGBA32 != nullptr) atlas.TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
      }
    }
    atlas.CalcCustomRectUV(&r, &e.uv_min, &e.uv_max);
    e.painted = true;
  }
}

std::optional<CoverageSprite> CoverageSprites::find(const ImFontAtlas& atlas, RoundShape shape,
                                                    ImVec2 centre) const {
  // The sprite's corner on whole pixels; the rest of the centre's position
  // picks the baked phase nearest to it.
  const auto place = [&](float c, int margin, int& phase) {
    // Example at scale 1: corner 10.6 gives whole 10 and phase lround(2.4) = 2. Corner 10.9 gives
    // lround(3.6) = 4, which wraps to phase 0 at whole 11.
    const float corner = c * scale_ - static_cast<float>(margin);
    float whole = std::floor(corner);
    phase = static_cast<int>(std::lround((corner - whole) * kCoveragePhases));
    if (phase == kCoveragePhases) {
      phase = 0;
      whole += 1;
    }
    return whole;
  };
  // Each shape's sprites stand together, row by row of phases.
  const auto first = std::ranges::find(entries_, shape, &Entry::shape);
  // Only shapes equal to a baked one, compared field by field, are found.
  if (first == entries_.end()) return std::nullopt;
  int px = 0;
  int py = 0;
  const float x = place(centre.x, first->coverage.margin, px);
  const float y = place(centre.y, first->coverage.margin, py);
  // Example: px = 2 and py = 1 pick the entry 1 × 4 + 2 = 6 into that shape's block.
  const Entry& e = *(first + py * kCoveragePhases + px);
  if (!e.painted) return std::nullopt;
  const float side = static_cast<float>(e.coverage.side);
  CoverageSprite sprite;
  sprite.texture = atlas.TexID;
  // Dividing by scale turns pixels back into points, so the quad lands on whole pixels.
  sprite.min = {x / scale_, y / scale_};
  sprite.max = {(x + side) / scale_, (y + side) / scale_};
  sprite.uv_min = e.uv_min;
  sprite.uv_max = e.uv_max;
  return sprite;
}

void register_coverage_sprites(const ImFontAtlas* atlas, const CoverageSprites* sprites) {
  auto& entries = registry();
  // Any earlier entry for this atlas is dropped first, so each atlas holds at most one entry; null
  // sprites only unregister.
  std::erase_if(entries, [&](const Registered& r) { return r.atlas == atlas; });
  if (atlas != nullptr && sprites != nullptr) entries.push_back({atlas, sprites});
}

std::optional<CoverageSprite> find_coverage_sprite(RoundShape shape, ImVec2 centre) {
  // Without an ImGui context there is no atlas to look in.
  if (ImGui::GetCurrentContext() == nullptr) return std::nullopt;
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  for (const Registered& r : registry()) {
    if (r.atlas == atlas) return r.sprites->find(*atlas, shape, centre);
  }
  return std::nullopt;
}

}  // namespace trovik
