#pragma once
// The font atlas: DejaVu Sans Mono and DejaVu Sans, each with the other and a
// symbols font merged in for the glyphs it lacks, at the sizes the setup asks
// for. Built with explicit glyph ranges, since the atlas holds nothing else.

#include <imgui.h>

#include <string>
#include <vector>

#include "src/gui/coverage_sprites.h"
#include "src/gui/window.h"

namespace trovik {

// Every range of characters the system draws, zero-terminated for ImGui.
[[nodiscard]] const ImWchar* glyph_ranges();

class FontSet {
 public:
  // Finds the font files; missing files leave ImGui's own font.
  explicit FontSet(FontSetup setup);
  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // Clears and rebuilds the atlas with glyphs rasterised at `scale` pixels a
  // point, so that text stays sharp at that zoom. Sizes stay in points. The
  // atlas also gets the round shapes of kBakedRoundShapes at that scale.
  void build(ImFontAtlas& atlas, float scale);

  // The loaded font of that family nearest to the size (null before build).
  [[nodiscard]] ImFont* find(FontFamily family, float size) const;
  [[nodiscard]] ImFont* default_font() const;
  // Which files were found, for diagnostics and tests.
  [[nodiscard]] const std::vector<std::string>& files() const { return files_; }

 private:
  struct Loaded {
    FontFamily family;
    float size;
    ImFont* font;
  };

  FontSetup setup_;
  // The files found, read at each build and dropped after it: the atlas
  // needs them only while it rasterises, and they weigh 4 MB.
  std::string mono_, sans_, symbols_;
  std::vector<std::string> files_;
  std::vector<Loaded> loaded_;
  ImFont* default_ = nullptr;
  CoverageSprites sprites_;
  const ImFontAtlas* registered_ = nullptr;
};

}  // namespace trovik
