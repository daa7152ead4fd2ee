#pragma once
// A GPU texture made from RGBA bytes; the handle owns it and frees it when it
// goes. Textures are made and dropped on the main thread only.

#include <imgui.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "src/image/encode.h"

namespace trovik {

class Texture {
 public:
  Texture() = default;
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  // The id to draw with (ImGui::Image, ImDrawList::AddImage); null when empty.
  [[nodiscard]] ImTextureID id() const;
  [[nodiscard]] std::uint32_t width() const { return width_; }
  [[nodiscard]] std::uint32_t height() const { return height_; }
  [[nodiscard]] ImVec2 size() const { return {static_cast<float>(width_), static_cast<float>(height_)}; }
  [[nodiscard]] const std::string& name() const { return name_; }
  explicit operator bool() const { return gl_name_ != 0; }

  // Uploads straight-alpha RGBA with linear filtering, clamp-to-edge wrapping
  // and no mipmaps. `alive` is the GL context's token: once it has expired the
  // handle no longer touches the GL (the context and its textures are gone).
  [[nodiscard]] static std::expected<Texture, std::string> upload(std::string_view name, const RgbaImage& image,
                                                                  std::weak_ptr<const void> alive);

 private:
  void release();

  std::uint32_t gl_name_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::string name_;
  std::weak_ptr<const void> alive_;
};

}  // namespace trovik
