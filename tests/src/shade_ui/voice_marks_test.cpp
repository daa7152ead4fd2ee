/*
 * Checks voice_mark_shapes, which turns a VoiceMarks state, a window width, a palette and a time
 * into shapes to paint. Each helper below sets one field of a default VoiceMarks, for listening,
 * transcribing or downloading, and count tallies the shapes of one kind. While listening, the
 * shapes come as a disc, then an outline, then one box per lit meter cell, so the tests find meter
 * cell i at index 2 + i.
 */
#include "src/shade/ui/voice_marks.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/shade/ui/paint.h"

namespace trovik {
namespace {

using Kind = MarkShape::Kind;

VoiceMarks listening(float level) {
  VoiceMarks m;
  m.level = level;
  return m;
}
VoiceMarks transcribing_marks() {
  VoiceMarks m;
  m.transcribing = true;
  return m;
}
VoiceMarks downloading(double fraction) {
  VoiceMarks m;
  m.downloaded = fraction;
  return m;
}

// Each match adds its bool as 0 or 1.
std::size_t count(const std::vector<MarkShape>& shapes, Kind kind) {
  std::size_t n = 0;
  for (const MarkShape& s : shapes) n += s.kind == kind;
  return n;
}

TEST(VoiceMarks, ListeningDotOutlineAndLevelMeter) {
  const Palette p = look_palette("classic");
  // 680 points wide: (680 − 8) × 0.125 = 84 cells; a level of 0.25 lights
  // round(0.5 × 84) = 42 of them. At t = 0 the pulse is at its low.
  const std::vector<MarkShape> shapes = voice_mark_shapes(listening(0.25f), 680, p, 0.0);
  ASSERT_GE(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].kind, Kind::disc);
  EXPECT_FLOAT_EQ(shapes[0].max.x, 2.5f + 2.0f * 0.5f);
  EXPECT_EQ(shapes[0].colour, scaled_all(p.alert, 0.75f));
  EXPECT_EQ(shapes[1].kind, Kind::outline);
  EXPECT_FLOAT_EQ(shapes[1].max.x, 680 - 0.75f);
  EXPECT_EQ(shapes[1].colour, scaled_all(p.alert, 0.7f));
  EXPECT_EQ(count(shapes, Kind::box), 42u);
  EXPECT_FLOAT_EQ(shapes[2].min.x, 4.0f);
  EXPECT_FLOAT_EQ(shapes[2].max.x, 10.0f);
  EXPECT_EQ(shapes[2].colour, p.lcd);

  // Full scale: the meter runs through amber into alert at its right end.
  const std::vector<MarkShape> loud = voice_mark_shapes(listening(4.0f), 680, p, 0.0);
  // A level of 4.0 asks for round(8 × 84) = 672 cells, but the count stops at all 84.
  EXPECT_EQ(count(loud, Kind::box), 84u);
  // Index 2 + i is meter cell i, past the disc and the outline.
  EXPECT_EQ(loud[2 + 50].colour, p.lcd);    // 50 / 84 ≤ 0.6
  EXPECT_EQ(loud[2 + 51].colour, p.amber);  // 51 / 84 > 0.6
  EXPECT_EQ(loud[2 + 71].colour, p.amber);  // 71 / 84 ≤ 0.85
  EXPECT_EQ(loud[2 + 72].colour, p.alert);
  // A narrow window keeps one cell; silence lights none.
  EXPECT_EQ(count(voice_mark_shapes(listening(1.0f), 10, p, 0.0), Kind::box), 1u);
  EXPECT_EQ(count(voice_mark_shapes(listening(0.0f), 680, p, 0.0), Kind::box), 0u);
}

TEST(VoiceMarks, TranscribingAndDownloading) {
  const Palette p = look_palette("classic");
  const double t = M_PI / 8;  // |sin 4t| = 1
  const std::vector<MarkShape> busy = voice_mark_shapes(transcribing_marks(), 400, p, t);
  // At this peak the disc and outline both take amber scaled by 1.0, and no meter is drawn while
  // transcribing.
  ASSERT_EQ(busy.size(), 2u);
  EXPECT_FLOAT_EQ(busy[0].max.x, 2.5f);
  EXPECT_EQ(busy[0].colour, scaled_all(p.amber, 1.0f));
  EXPECT_EQ(busy[1].colour, busy[0].colour);

  // The download bar's width is the fraction of the window's width, 0.5 × 400 = 200; a fraction of
  // 3.0 is held at the full 400, and a default state draws nothing.
  const std::vector<MarkShape> download = voice_mark_shapes(downloading(0.5), 400, p, 0);
  ASSERT_EQ(download.size(), 1u);
  EXPECT_FLOAT_EQ(download[0].max.x, 200.0f);
  EXPECT_FLOAT_EQ(download[0].min.y, 28.0f);
  EXPECT_EQ(download[0].colour, (Rgba{80, 200, 120, 255}));
  EXPECT_FLOAT_EQ(voice_mark_shapes(downloading(3.0), 400, p, 0)[0].max.x, 400.0f);
  EXPECT_TRUE(voice_mark_shapes({}, 400, p, 0).empty());
}

}  // namespace
}  // namespace trovik
