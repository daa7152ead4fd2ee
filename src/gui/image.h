#pragma once
// RGBA images as the window shell takes them in (textures, the window icon)
// and hands them out (screenshots), and their encoding to PNG and BMP.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "src/base/rgba.h"

namespace trovik {

[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_bmp(const RgbaImage& image);

// Writes the encoded image whole, replacing the file.
[[nodiscard]] std::expected<void, std::string> save_png(const std::filesystem::path& path, const RgbaImage& image);
[[nodiscard]] std::expected<void, std::string> save_bmp(const std::filesystem::path& path, const RgbaImage& image);

}  // namespace trovik
