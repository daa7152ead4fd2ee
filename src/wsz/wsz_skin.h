#pragma once
// The classic skin the bar wears: its decoded members, their GUI textures and
// the two text wells of its windowshade strip. Dropping it releases the
// textures.

#include <optional>
#include <string>

#include "src/gui/texture.h"
#include "src/wsz/skin_analysis.h"
#include "src/wsz/skin_images.h"

namespace trovik {

struct WszSkin {
  SkinImages images;
  Texture titlebar;               // "wsz-titlebar": titlebar.bmp enlarged 4 ×
  std::optional<Texture> glyphs;  // "wsz-glyphs": text.bmp, background cleared, 4 ×
  std::optional<Texture> badge;   // "wsz-badge": text.bmp's badge mask, 4 ×
  std::string file;               // the .wsz file name, as the skin setting stores it
  StripWells wells;
};

}  // namespace trovik
