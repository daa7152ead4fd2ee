/*
 * Uploads the built font atlas as a GL texture. If the GL supports swizzling, it uploads one R8
 * channel read back as white with that coverage as alpha; otherwise it uploads RGBA. The texture
 * name goes into the atlas as its id, and each create or delete bumps the texture generation that
 * DrawnFrame compares.
 */
#include "src/gui/font_texture.h"

#include <SDL.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>

#include "src/gui/drawn_frame.h"

namespace trovik {

namespace {

// A version string that does not begin with "major.minor" fails the sscanf and falls through to
// the extension checks.
bool can_swizzle() {
  int major = 0;
  int minor = 0;
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (version != nullptr && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
      (major > 3 || (major == 3 && minor >= 3)))
    return true;
  return SDL_GL_ExtensionSupported("GL_ARB_texture_swizzle") == SDL_TRUE ||
         SDL_GL_ExtensionSupported("GL_EXT_texture_swizzle") == SDL_TRUE;
}

}  // namespace

void FontTexture::upload(ImFontAtlas& atlas) {
  // Any earlier texture is deleted first, so at most one lives.
  release();
  one_channel_ = can_swizzle();
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  if (one_channel_) {
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  } else {
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  GLint previous = 0;
  // The caller's 2D binding is saved here and restored after the upload, leaving GL state
  // unchanged.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Row length 0 means rows are packed tightly at the atlas width.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (one_channel_) {
    // Rows of one byte are not 4-aligned.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    // The caller's unpack alignment is put back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // Sampled as (1, 1, 1, coverage): what the RGBA atlas holds in every texel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  // GL may reuse freed names, so the generation change stops an identical-looking draw list from
  // counting as a repeat frame.
  textures_changed();
  gl_name_ = name;
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name)));
}

void FontTexture::release() {
  // Zero means no texture, so a second release does nothing.
  if (gl_name_ == 0) return;
  const GLuint name = gl_name_;
  glDeleteTextures(1, &name);
  textures_changed();
  gl_name_ = 0;
}

}  // namespace trovik
