/*
 * Texture owns one GL texture name made from an RGBA image, and deletes it only while the weak
 * alive token shows its GL context still exists. Moves hand the name on and zero the source, so
 * only one object deletes a given name. A successful upload and each deletion call
 * textures_changed.
 */
#include "src/gui/texture.h"

#include <GL/gl.h>

#include <cstdint>
#include <utility>

#include "src/gui/drawn_frame.h"

namespace trovik {

Texture::Texture(Texture&& other) noexcept
    : gl_name_(std::exchange(other.gl_name_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      name_(std::move(other.name_)),
      alive_(std::move(other.alive_)) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  // The self-move check keeps release from deleting the name being taken; releasing first keeps
  // the old name from being lost.
  if (this != &other) {
    release();
    gl_name_ = std::exchange(other.gl_name_, 0);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    name_ = std::move(other.name_);
    alive_ = std::move(other.alive_);
  }
  return *this;
}

Texture::~Texture() { release(); }

void Texture::release() {
  // An expired token means the context is gone, so the name is only forgotten, with no GL call.
  if (gl_name_ != 0 && !alive_.expired()) {
    const GLuint name = gl_name_;
    glDeleteTextures(1, &name);
    textures_changed();
  }
  gl_name_ = 0;
}

ImTextureID Texture::id() const {
  // The GL name travels inside ImTextureID as a pointer-sized integer.
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gl_name_));
}

std::expected<Texture, std::string> Texture::upload(std::string_view name, const RgbaImage& image,
                                                    std::weak_ptr<const void> alive) {
  if (alive.expired()) return std::unexpected(std::string("no GL context"));
  if (!image.valid()) return std::unexpected(std::string("not an RGBA image"));
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // A limit of zero or less counts as failure; with a limit of 4096, a 5000x10 image is refused.
  if (max_size <= 0 || image.width > static_cast<std::uint32_t>(max_size) ||
      image.height > static_cast<std::uint32_t>(max_size))
    return std::unexpected("texture " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                           " is larger than the GPU's limit of " + std::to_string(max_size));

  // Clear errors left by others so that the check below is ours (bounded: a
  // lost context keeps reporting).
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  GLint previous = 0;
  // The previous binding is put back below on success and on failure alike, so the caller's GL
  // state is unchanged.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint gl_name = 0;
  glGenTextures(1, &gl_name);
  glBindTexture(GL_TEXTURE_2D, gl_name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Rows are read tightly packed, width * 4 bytes each, whatever unpack state earlier code left
  // behind.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  // Errors were drained before, so this one belongs to the calls just made.
  const GLenum error = glGetError();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (error != GL_NO_ERROR) {
    glDeleteTextures(1, &gl_name);
    return std::unexpected("texture upload failed: GL error " + std::to_string(error));
  }

  textures_changed();
  // The Texture is only built after success, so a failed upload leaves no object holding a name.
  Texture texture;
  texture.gl_name_ = gl_name;
  texture.width_ = image.width;
  texture.height_ = image.height;
  texture.name_ = std::string(name);
  texture.alive_ = std::move(alive);
  return texture;
}

}  // namespace trovik
