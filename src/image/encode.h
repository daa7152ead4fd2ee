#pragma once
// RGBA images encoded as PNG and BMP, in memory or to a file: screenshots,
// the phone page's skin strip. No window is needed for any of it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "src/image/rgba.h"

namespace trovik {

[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_bmp(const RgbaImage& image);

// Writes the encoded image whole, replacing the file.
[[nodiscard]] std::expected<void, std::string> save_png(const std::filesystem::path& path, const RgbaImage& image);
[[nodiscard]] std::expected<void, std::string> save_bmp(const std::filesystem::path& path, const RgbaImage& image);

}  // namespace trovik
