#pragma once
// The phone page's colours: the palette's colours as CSS "#rrggbb", text
// colours nudged until they keep a WCAG 2 contrast ratio against the
// backgrounds they are drawn on, the colour scheme, and the classic skin's
// windowshade strip as a PNG data URL.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "core/base/json.h"
#include "src/image/rgba.h"
#include "src/image/palette.h"

namespace trovik {

// Data URLs longer than this are left out of the theme.
inline constexpr std::size_t kMaxStripBytes = 8192;

struct ContrastTarget {
  Rgba background;
  float ratio = 1.0f;
};

struct PhoneTheme {
  Rgba amber, bg, btn, btnedge, dim, edge, fg, hi, lcd, panel, well;
  bool light = false;                // "scheme": "light", else "dark"
  std::optional<std::string> strip;  // "data:image/png;base64,…"

  // The JSON object the inbox carries as "skin".
  [[nodiscard]] Json to_json() const;
};

// The page's own colours: shown until a theme arrives and for each colour a
// theme lacks, and the fallbacks `phone_theme` gives way to. The page takes
// them from here, so they are written nowhere else.
[[nodiscard]] PhoneTheme default_phone_theme();

// WCAG 2 relative luminance and contrast ratio, in single precision.
[[nodiscard]] float relative_luminance(Rgba c);
[[nodiscard]] float contrast_ratio(Rgba a, Rgba b);

// The smallest contrast(colour, background) / target over the list; the
// largest finite float for an empty list. At least 1 means every target is met.
[[nodiscard]] float min_contrast(std::span<const ContrastTarget> targets, Rgba colour);
// The first blend toward `extreme`, in tenths from `first` to `last`, that
// meets every target.
[[nodiscard]] std::optional<Rgba> contrast_step(Rgba colour, Rgba extreme, int first, int last,
                                                std::span<const ContrastTarget> targets);
// The colour moved at most halfway toward white or black, else the fallback,
// else moved further, else the extreme itself.
[[nodiscard]] Rgba contrast_pick(Rgba colour, Rgba fallback, std::span<const ContrastTarget> targets);

// "#rrggbb", lower case, alpha dropped.
[[nodiscard]] std::string css_colour(Rgba c);

// The windowshade strip of a title bar (275 × 14 at (27, 29), less when the
// image is smaller) as a PNG data URL; none when it cannot be encoded or the
// URL would be longer than kMaxStripBytes.
[[nodiscard]] std::optional<std::string> strip_data_url(const RgbaImage& titlebar);

// The theme of a palette; with a skin's decoded title bar, its strip too.
[[nodiscard]] PhoneTheme phone_theme(const Palette& palette, const RgbaImage* titlebar);

}  // namespace trovik
