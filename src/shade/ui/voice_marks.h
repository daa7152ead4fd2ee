#pragma once
// The marks painted over the bar while voice is busy: a pulsing dot and
// outline with a level meter while V records, the same dot and outline in
// amber while the take is transcribed, and a thin progress bar along the
// bottom while a speech model downloads.

#include <imgui.h>

#include <optional>
#include <vector>

#include "src/image/rgba.h"
#include "src/voice/voice_state.h"
#include "src/image/palette.h"

namespace trovik {

// What the marks show, read from the voice state.
struct VoiceMarks {
  std::optional<float> level;       // while recording: the latest block's peak
  bool transcribing = false;
  std::optional<double> downloaded;  // while a model downloads: bytes written / size
};
[[nodiscard]] VoiceMarks voice_marks(const VoiceState& voice);

struct MarkShape {
  enum class Kind { disc, outline, box };
  Kind kind = Kind::box;
  ImVec2 min, max;  // a disc: its centre in min, its radius in max.x
  Rgba colour;      // premultiplied
  float thickness = 0;  // an outline's line width
};

// The shapes in the window's points, for a window `width` wide, at UI time `t`.
[[nodiscard]] std::vector<MarkShape> voice_mark_shapes(const VoiceMarks& marks, float width, const Palette& palette,
                                                       double t);

// Paints the marks over everything, the window's top-left at `origin`.
void draw_voice_marks(ImDrawList& painter, ImVec2 origin, float width, const VoiceState& voice,
                      const Palette& palette, double t);

}  // namespace trovik
