// Round shapes baked into the font atlas: found where the font set built
// them, drawn on whole pixels, full inside and clear outside.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <memory>

#include "src/gui/coverage_sprites.h"
#include "src/gui/fonts.h"
#include "tests/src/gui/atlas_test_context.h"

namespace trovik {
namespace {

class CoverageSpritesTest : public AtlasTest {
 protected:
  // The atlas's alpha at a point of a sprite's quad (points).
  int alpha_at(const CoverageSprite& s, ImVec2 at) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas_.GetTexDataAsRGBA32(&pixels, &width, &height);
    const float u = s.uv_min.x + (s.uv_max.x - s.uv_min.x) * (at.x - s.min.x) / (s.max.x - s.min.x);
    const float v = s.uv_min.y + (s.uv_max.y - s.uv_min.y) * (at.y - s.min.y) / (s.max.y - s.min.y);
    const int x = static_cast<int>(std::floor(u * static_cast<float>(width)));
    const int y = static_cast<int>(std::floor(v * static_cast<float>(height)));
    return pixels[(y * width + x) * 4 + 3];
  }
};

TEST_F(CoverageSpritesTest, BakedShapesAreFullInsideClearOutsideAndOnWholePixels) {
  auto fonts = std::make_unique<FontSet>(FontSetup{});
  for (float scale : {0.8F, 1.0F, 2.0F}) {
    SCOPED_TRACE(scale);
    fonts->build(atlas_, scale);
    for (RoundShape shape : kBakedRoundShapes) {
      SCOPED_TRACE(shape.radius);
      for (ImVec2 centre : {ImVec2(40.0F, 15.0F), ImVec2(87.2F, 11.7F)}) {
        const auto sprite = find_coverage_sprite(shape, centre);
        ASSERT_TRUE(sprite.has_value());
        for (float edge : {sprite->min.x, sprite->min.y, sprite->max.x, sprite->max.y}) {
          EXPECT_NEAR(edge * scale, std::round(edge * scale), 1e-3);
        }
        // Over a pixel beyond the outer edge, whatever the phase's rounding.
        const float step = 1.0F / scale;
        const float outer = shape.radius + shape.thickness / 2 + step;
        EXPECT_EQ(alpha_at(*sprite, {centre.x + outer + 0.25F * step, centre.y}), 0);
        EXPECT_EQ(alpha_at(*sprite, {sprite->min.x + 0.5F * step, sprite->min.y + 0.5F * step}), 0);
        if (shape.thickness > 0) {
          EXPECT_EQ(alpha_at(*sprite, centre), 0);
          EXPECT_GT(alpha_at(*sprite, {centre.x, centre.y + shape.radius}), 40);
        } else if (shape.radius * scale >= 2) {
          EXPECT_EQ(alpha_at(*sprite, centre), 255);
        } else {
          EXPECT_GT(alpha_at(*sprite, centre), 100);
        }
      }
    }
    EXPECT_FALSE(find_coverage_sprite({2.5F, 0}, {10, 10}).has_value()) << "never baked";
  }
  // Gone with the font set: drawing falls back instead of reading stale places.
  fonts.reset();
  EXPECT_FALSE(find_coverage_sprite(kBakedRoundShapes[0], {10, 10}).has_value());
}

}  // namespace
}  // namespace trovik
