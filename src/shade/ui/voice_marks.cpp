/*
 * Turns the voice state into shapes and paints them over the window. voice_marks reads the
 * recording level, the transcribing flag and the download fraction from the voice state.
 * voice_mark_shapes turns those into discs, outlines and boxes in window-local points at time t.
 * Recording marks take precedence over transcribing marks, and the download bar is added after
 * either. draw_voice_marks offsets each shape by the origin and paints the shapes in list order,
 * so later shapes lie over earlier ones.
 */
#include "src/shade/ui/voice_marks.h"

#include <algorithm>
#include <cmath>

#include "src/shade/ui/paint.h"

namespace trovik {

namespace {

// The dot's centre: 4.5 points in from the left and 15 down, the middle of a 30-point bar.
const ImVec2 kDotCentre{4.5f, 15.0f};
constexpr Rgba kDownloadGreen{80, 200, 120, 255};

MarkShape disc(float radius, Rgba colour) { return {MarkShape::Kind::disc, kDotCentre, ImVec2(radius, 0), colour, 0}; }

MarkShape outline(float width, Rgba colour) {
  // The rectangle is inset by half the 1.5-point stroke, so the stroke's outer edge lies on the
  // window's edges, 0 to width and 0 to 30.
  return {MarkShape::Kind::outline, ImVec2(0.75f, 0.75f), ImVec2(width - 0.75f, 29.25f), colour, 1.5f};
}

}  // namespace

VoiceMarks voice_marks(const VoiceState& voice) {
  VoiceMarks marks;
  marks.level = listening_level(voice);
  marks.transcribing = transcribing(voice);
  // A size of zero leaves downloaded unset, so there is no division by zero.
  if (const std::optional<DownloadProgress> p = download_progress(voice); p && p->size > 0) {
    marks.downloaded = static_cast<double>(p->written) / static_cast<double>(p->size);
  }
  return marks;
}

std::vector<MarkShape> voice_mark_shapes(const VoiceMarks& marks, float width, const Palette& palette, double t) {
  std::vector<MarkShape> shapes;
  if (marks.level) {
    // NaN would pass through clamp unchanged, so it is mapped to 0 first. The square root lifts
    // quiet levels: a peak of 0.25 gives s = 0.5.
    const float level = std::isnan(*marks.level) ? 0.0f : std::clamp(*marks.level, 0.0f, 1.0f);
    const float s = std::sqrt(level);
    // |sin(6t)| repeats every π/6 seconds, about 0.52.
    const auto pulse = static_cast<float>(std::fabs(std::sin(6.0 * t)));
    shapes.push_back(disc(2.5f + 2.0f * s, scaled_all(palette.alert, 0.75f + 0.25f * pulse)));
    shapes.push_back(outline(width, scaled_all(palette.alert, 0.7f + 0.3f * pulse)));
    // One cell per 8 points of width after an 8-point margin, and never fewer than one. At width
    // 680 that gives floor(672 / 8) = 84 cells, and s = 0.5 then lights 42 of them.
    const int cells = std::max(static_cast<int>(std::floor((width - 8.0f) * 0.125f)), 1);
    const long lit = std::lround(s * static_cast<float>(cells));
    for (int i = 0; i < lit; ++i) {
      const float at = static_cast<float>(i) / static_cast<float>(cells);
      // The colour follows the cell's position: lcd up to 60% of the row, amber up to 85%, and
      // alert beyond that.
      const Rgba colour = at > 0.85f ? palette.alert : at > 0.6f ? palette.amber : palette.lcd;
      const float x = 8.0f * static_cast<float>(i) + 4.0f;
      shapes.push_back({MarkShape::Kind::box, ImVec2(x, 26.5f), ImVec2(x + 6.0f, 28.5f), colour, 0});
    }
  } else if (marks.transcribing) {
    // The brightness swings between 0.5 and 1 with |sin(4t)|.
    const Rgba colour = scaled_all(palette.amber, 0.5f + 0.5f * static_cast<float>(std::fabs(std::sin(4.0 * t))));
    shapes.push_back(disc(2.5f, colour));
    shapes.push_back(outline(width, colour));
  }
  if (marks.downloaded) {
    const auto done = static_cast<float>(std::clamp(*marks.downloaded, 0.0, 1.0));
    // A green bar along the bottom 2 points, done × width long: half downloaded on a 680-wide
    // window gives 340 points.
    shapes.push_back({MarkShape::Kind::box, ImVec2(0, 28), ImVec2(done * width, 30), kDownloadGreen, 0});
  }
  return shapes;
}

void draw_voice_marks(ImDrawList& painter, ImVec2 origin, float width, const VoiceState& voice,
                      const Palette& palette, double t) {
  const auto at = [&](ImVec2 p) { return ImVec2(origin.x + p.x, origin.y + p.y); };
  // The shapes are rebuilt from the voice state on every call; nothing is kept between frames.
  for (const MarkShape& shape : voice_mark_shapes(voice_marks(voice), width, palette, t)) {
    const ImU32 colour = im_colour(shape.colour);
    switch (shape.kind) {
      case MarkShape::Kind::disc:
        painter.AddCircleFilled(at(shape.min), shape.max.x, colour);
        break;
      case MarkShape::Kind::outline:
        painter.AddRect(at(shape.min), at(shape.max), colour, 0.0f, 0, shape.thickness);
        break;
      case MarkShape::Kind::box:
        painter.AddRectFilled(at(shape.min), at(shape.max), colour);
        break;
    }
  }
}

}  // namespace trovik
