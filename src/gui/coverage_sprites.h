#pragma once
// Small anti-aliased round shapes (filled discs and thin rings) baked into the
// font atlas at the atlas's pixel scale, so that drawing one costs a single
// textured quad that batches with text instead of a fan of ~90 triangles. The
// sprites are white with the shape's coverage as alpha: the quad's colour
// tints them. Lookups fall back (nothing found) where no atlas holds them.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace trovik {

// A round shape in points: thickness 0 is a filled disc, otherwise a ring of
// that width centred on the radius.
struct RoundShape {
  float radius = 0;
  float thickness = 0;

  friend bool operator==(const RoundShape&, const RoundShape&) = default;
};

// The shapes every atlas built by the font set holds: the status lights'.
inline constexpr RoundShape kBakedRoundShapes[] = {{5.0f, 0}, {3.2f, 0}, {1.0f, 0}, {3.6f, 1.0f}};

// Sub-pixel positions baked per axis: a sprite is drawn on whole pixels, so
// that each pixel reads one texel, unblurred, and the shape's centre is off
// by at most an eighth of a pixel.
inline constexpr int kCoveragePhases = 4;

// A square of coverage, `side` pixels wide, with the shape centred at
// (margin + phase_x, margin + phase_y) pixels from its top-left corner: alpha
// falls over one pixel across each edge, as the toolkit's own anti-aliased
// fill and outline do.
struct Coverage {
  int side = 0;
  int margin = 0;
  std::vector<std::uint8_t> alpha;  // row by row
};
[[nodiscard]] Coverage rasterise_round_shape(RoundShape shape, float scale, float phase_x, float phase_y);

// Where to draw a baked shape: a quad in points and its texture coordinates.
struct CoverageSprite {
  ImTextureID texture = nullptr;
  ImVec2 min, max;
  ImVec2 uv_min, uv_max;
};

class CoverageSprites {
 public:
  // Reserves room in the atlas; between adding the fonts and building it.
  void reserve(ImFontAtlas& atlas, std::vector<RoundShape> shapes, float scale);
  // Writes the coverage into the built atlas, before its texture is made and
  // before its input (the reserved rectangles among it) is cleared.
  void paint(ImFontAtlas& atlas);
  // The shape centred on `centre` (points), if baked.
  [[nodiscard]] std::optional<CoverageSprite> find(const ImFontAtlas& atlas, RoundShape shape, ImVec2 centre) const;

 private:
  struct Entry {
    RoundShape shape;
    int rect = -1;
    Coverage coverage;
    bool painted = false;
    ImVec2 uv_min, uv_max;
  };
  std::vector<Entry> entries_;
  float scale_ = 1;
};

// Makes `sprites` the ones found in `atlas` (null: none), for drawing code
// that knows only the atlas ImGui draws with.
void register_coverage_sprites(const ImFontAtlas* atlas, const CoverageSprites* sprites);
// The shape centred on `centre` from the current ImGui context's atlas, if
// baked there.
[[nodiscard]] std::optional<CoverageSprite> find_coverage_sprite(RoundShape shape, ImVec2 centre);

}  // namespace trovik
