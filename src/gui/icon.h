#pragma once
// trovik's own window icon, drawn in code so that no picture file ships with
// the program: a dark tile holding the bar's well with three status lights.

#include <cstdint>

#include "src/image/encode.h"

namespace trovik {

inline constexpr std::uint32_t kIconSize = 256;

// The 256 × 256 icon; the same pixels on every call.
[[nodiscard]] RgbaImage trovik_icon();

}  // namespace trovik
