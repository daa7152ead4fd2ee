#pragma once
// The QR code of a link as an image: error-correction level M, the smallest
// version that holds the text, 4 pixels a module and a white margin of 8.

#include <optional>
#include <string_view>

#include "src/image/rgba.h"

namespace trovik {

inline constexpr std::uint32_t kQrModulePixels = 4;
inline constexpr std::uint32_t kQrMargin = 8;

// None when the text does not fit in a QR code.
[[nodiscard]] std::optional<RgbaImage> qr_image(std::string_view text);

}  // namespace trovik
