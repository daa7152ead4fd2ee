#pragma once
// A tiny software painter for tests: fills the untextured triangles of Dear
// ImGui draw data into a pixel grid (pixel centres, clip rectangles honoured,
// straight-alpha "over" blending), so tests can read colours at positions
// worked out from the layout's numbers. Text quads (textured) are recorded
// as boxes instead of painted.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "src/image/rgba.h"

namespace trovik::testing {

struct TextBox {
  ImVec2 min, max;  // the glyph quad as clipped by its command's clip rectangle
  ImU32 colour;
};

class Raster {
 public:
  Raster(int width, int height, Rgba clear = {0, 0, 0, 255})
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), clear) {}

  void paint(const ImDrawList& list) {
    const ImVec2 white = ImGui::GetCurrentContext() ? ImGui::GetIO().Fonts->TexUvWhitePixel : ImVec2(0, 0);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) continue;
      for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
        const ImDrawVert& a = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])];
        const ImDrawVert& b = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i + 1)])];
        const ImDrawVert& c = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i + 2)])];
        const bool textured = std::fabs(a.uv.x - white.x) > 1e-6f || std::fabs(a.uv.y - white.y) > 1e-6f ||
                              std::fabs(b.uv.x - white.x) > 1e-6f || std::fabs(c.uv.x - white.x) > 1e-6f;
        if (textured) {
          record_text(a, b, c, cmd.ClipRect);
          continue;
        }
        fill_triangle(a, b, c, cmd.ClipRect);
      }
    }
  }
  void paint(const ImDrawData& data) {
    for (int i = 0; i < data.CmdListsCount; ++i) paint(*data.CmdLists[i]);
  }

  [[nodiscard]] Rgba at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }
  [[nodiscard]] const std::vector<TextBox>& text() const { return text_; }

  // The glyphs from `top` down, each once (a glyph's quad is two triangles).
  // A window's border lines come from the font atlas too: they are longer
  // than any glyph of the panel's sizes (at most 11 points) and left out.
  [[nodiscard]] std::vector<TextBox> glyphs(float top = -1e9f) const {
    std::vector<TextBox> glyphs;
    for (const TextBox& box : text_) {
      const bool again = !glyphs.empty() && glyphs.back().min.x == box.min.x && glyphs.back().min.y == box.min.y;
      const bool line = box.max.x - box.min.x > 16 || box.max.y - box.min.y > 16;
      if (box.min.y >= top && !again && !line) glyphs.push_back(box);
    }
    return glyphs;
  }

 private:
  static float edge(ImVec2 a, ImVec2 b, ImVec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

  void record_text(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, ImVec4 clip) {
    ImVec2 lo(std::min({a.pos.x, b.pos.x, c.pos.x}), std::min({a.pos.y, b.pos.y, c.pos.y}));
    ImVec2 hi(std::max({a.pos.x, b.pos.x, c.pos.x}), std::max({a.pos.y, b.pos.y, c.pos.y}));
    lo = ImVec2(std::max(lo.x, clip.x), std::max(lo.y, clip.y));
    hi = ImVec2(std::min(hi.x, clip.z), std::min(hi.y, clip.w));
    if (lo.x < hi.x && lo.y < hi.y) text_.push_back({lo, hi, a.col});
  }

  void fill_triangle(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, ImVec4 clip) {
    const float area = edge(a.pos, b.pos, c.pos);
    if (area == 0) return;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.pos.x, b.pos.x, c.pos.x}))));
    const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(std::max({a.pos.x, b.pos.x, c.pos.x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.pos.y, b.pos.y, c.pos.y}))));
    const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(std::max({a.pos.y, b.pos.y, c.pos.y}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const ImVec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        if (p.x < clip.x || p.x >= clip.z || p.y < clip.y || p.y >= clip.w) continue;
        const float w0 = edge(b.pos, c.pos, p), w1 = edge(c.pos, a.pos, p), w2 = edge(a.pos, b.pos, p);
        const bool inside = area > 0 ? (w0 >= 0 && w1 >= 0 && w2 >= 0) : (w0 <= 0 && w1 <= 0 && w2 <= 0);
        if (!inside) continue;
        // Anti-aliasing fringes fade from one corner to the next: tests read
        // solid interiors, so only one-colour triangles are painted.
        if (a.col != b.col || b.col != c.col) continue;
        blend(x, y, a.col);
      }
    }
  }

  void blend(int x, int y, ImU32 col) {
    Rgba& d = pixels_[static_cast<std::size_t>(y * width_ + x)];
    const float sa = static_cast<float>((col >> IM_COL32_A_SHIFT) & 0xff) / 255.0f;
    const auto mix = [&](std::uint8_t dst, unsigned src) {
      return static_cast<std::uint8_t>(std::lround(static_cast<float>(src) * sa + static_cast<float>(dst) * (1 - sa)));
    };
    d = {mix(d.r, (col >> IM_COL32_R_SHIFT) & 0xff), mix(d.g, (col >> IM_COL32_G_SHIFT) & 0xff),
         mix(d.b, (col >> IM_COL32_B_SHIFT) & 0xff), 255};
  }

  int width_, height_;
  std::vector<Rgba> pixels_;
  std::vector<TextBox> text_;
};

}  // namespace trovik::testing
