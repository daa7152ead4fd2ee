/*
 * Measures and paints one-line monospace text through Dear ImGui, using the font that GuiContext
 * returns for the requested size. text_width and fit_text measure without drawing. paint_text
 * measures the text, places its box from the anchor, and hands the box's top-left corner to
 * paint_text_at, which draws with the colour converted by im_colour.
 */
#include "src/shade/ui/paint_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/text.h"
#include "src/shade/ui/paint.h"

namespace trovik {

namespace {

ImVec2 measure(const ImFont* font, float size, std::string_view text) {
  // With no font the text measures zero wide and one size tall, so callers still get a line's
  // height back.
  if (!font) return {0, size};
  // The maximum float as the size limit and 0 as the wrap width keep the measurement to one
  // unwrapped line.
  return font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, text.data(), text.data() + text.size());
}

}  // namespace

float text_width(const GuiContext& gui, float size, std::string_view text) {
  return measure(gui.font(FontFamily::monospace, size), size, text).x;
}

std::string fit_text(const GuiContext& gui, float size, std::string_view text, float width, CutAt cut) {
  if (text_width(gui, size, text) <= width) return std::string(text);
  // The cut length comes from the width of "M", taken as every character's advance. The clamp to 1
  // avoids a division by zero when no font gives a zero width. With width 95 and an advance of
  // 6.3, 15 characters go to the ellipsizer.
  const float advance = std::max(text_width(gui, size, "M"), 1.0f);
  const auto fits = static_cast<std::size_t>(std::max(0.0f, std::floor(width / advance)));
  return cut == CutAt::start ? ellipsize_start(text, fits) : ellipsize(text, fits);
}

Rect paint_text(ImDrawList& painter, const GuiContext& gui, float size, ImVec2 at, Anchor anchor, Rgba colour,
                std::string_view text, const Rect* clip) {
  ImFont* font = gui.font(FontFamily::monospace, size);
  const ImVec2 extent = measure(font, size, text);
  float x = at.x;
  if (anchor == Anchor::right) x -= extent.x;
  if (anchor == Anchor::centre) x -= extent.x / 2;
  // The box is centred vertically on at.y, so the top is half the measured height above it.
  const Rect taken{{x, at.y - extent.y / 2}, {x + extent.x, at.y + extent.y / 2}};
  paint_text_at(painter, gui, size, taken.min, colour, text, clip);
  return taken;
}

void paint_text_at(ImDrawList& painter, const GuiContext& gui, float size, ImVec2 top_left, Rgba colour,
                   std::string_view text, const Rect* clip) {
  ImFont* font = gui.font(FontFamily::monospace, size);
  // A missing font or empty text paints nothing, but paint_text still returns the measured box.
  if (!font || text.empty()) return;
  if (clip) {
    const ImVec4 rect(clip->min.x, clip->min.y, clip->max.x, clip->max.y);
    painter.AddText(font, size, top_left, im_colour(colour), text.data(), text.data() + text.size(), 0.0f, &rect);
  } else {
    painter.AddText(font, size, top_left, im_colour(colour), text.data(), text.data() + text.size());
  }
}

}  // namespace trovik
