#pragma once
// The font atlas on the GPU, uploaded by us rather than by the OpenGL
// backend, which always makes it RGBA. Where the GL can swizzle (3.3, or the
// extension) the atlas goes up as its one coverage channel, read as white
// with that coverage as alpha: the same texels at a quarter of the memory.
// Elsewhere it goes up as RGBA, as the backend would.

#include <imgui.h>

namespace trovik {

class FontTexture {
 public:
  FontTexture() = default;
  ~FontTexture() { release(); }
  FontTexture(const FontTexture&) = delete;
  FontTexture& operator=(const FontTexture&) = delete;

  // Replaces the texture with the built atlas's pixels and makes it the
  // atlas's texture id; the atlas's own copy may be cleared afterwards. The
  // GL context must be current.
  void upload(ImFontAtlas& atlas);
  // Deletes the texture; the GL context must be current.
  void release();
  [[nodiscard]] bool one_channel() const { return one_channel_; }

 private:
  unsigned gl_name_ = 0;
  bool one_channel_ = false;
};

}  // namespace trovik
