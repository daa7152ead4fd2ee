/*
 * Builds the phone page's theme from a palette. Background colours pass through `opaque`, and each
 * text colour goes through `contrast_pick`, which blends it toward white or black in tenths until
 * it meets WCAG contrast targets against the surfaces it is checked on. `relative_luminance` and
 * `contrast_ratio` feed `min_contrast`, which divides each ratio by its target so that 1 or more
 * means met. A title bar's strip is cropped, PNG-encoded and base64-encoded into a data URL, and
 * `to_json` writes every colour as CSS text.
 */
#include "src/remote/phone_theme.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/base64.h"
#include "src/image/encode.h"

namespace trovik {

namespace {

constexpr Rgba kWhite = rgb(0xffffff);
constexpr Rgba kBlack = rgb(0x000000);

// The WCAG 2 sRGB-to-linear curve, a straight segment near black and a 2.4 power above it: channel
// 0 gives 0 and channel 255 gives 1.
float linear(std::uint8_t channel) {
  const float c = static_cast<float>(channel) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Moves `c` toward `e` by `step` tenths. For example, c = 100, e = 255, step 5 gives 100 + 155 × 5
// / 10 = 177.5, which rounds to 178. Step 0 returns `c` and step 10 returns `e`.
std::uint8_t blend_channel(std::uint8_t c, std::uint8_t e, int step) {
  // (e − c) × step is whole, so a tie at .5 is exact and rounds away from zero.
  const double v = std::round(c + (static_cast<double>(e) - c) * step / 10.0);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

// Alpha is forced to 255, so every candidate tested for contrast is opaque.
Rgba blend(Rgba c, Rgba e, int step) {
  return {blend_channel(c.r, e.r, step), blend_channel(c.g, e.g, step), blend_channel(c.b, e.b, step), 255};
}

Rgba opaque(Rgba c) { return {c.r, c.g, c.b, 255}; }

}  // namespace

Json PhoneTheme::to_json() const {
  Json out = Json::object();
  out["amber"] = css_colour(amber);
  out["bg"] = css_colour(bg);
  out["btn"] = css_colour(btn);
  out["btnedge"] = css_colour(btnedge);
  out["dim"] = css_colour(dim);
  out["edge"] = css_colour(edge);
  out["fg"] = css_colour(fg);
  out["hi"] = css_colour(hi);
  out["lcd"] = css_colour(lcd);
  out["panel"] = css_colour(panel);
  out["scheme"] = light ? "light" : "dark";
  if (strip) out["strip"] = *strip;
  out["well"] = css_colour(well);
  return out;
}

PhoneTheme default_phone_theme() {
  PhoneTheme theme;
  theme.amber = rgb(0xffb000);
  theme.bg = rgb(0x0b0d0b);
  theme.btn = rgb(0x1d2124);
  theme.btnedge = rgb(0x4a525a);
  theme.dim = rgb(0x8c949d);
  theme.edge = rgb(0x2b3034);
  theme.fg = rgb(0xd7dce2);
  theme.hi = rgb(0xf3f6f9);
  theme.lcd = rgb(0x7cff4a);
  theme.panel = rgb(0x15181a);
  theme.well = rgb(0x061008);
  return theme;
}

// Green dominates the weights. White gives 1 and black gives 0.
float relative_luminance(Rgba c) {
  return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}

// The result is symmetric in its arguments and runs from 1 for equal luminances up to (1 + 0.05) /
// (0 + 0.05) = 21 for white against black.
float contrast_ratio(Rgba a, Rgba b) {
  const float la = relative_luminance(a);
  const float lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// Each ratio is scaled by its target: a ratio of 4.2 against a target of 4.5 scores 0.93 and
// fails. An empty list leaves the float maximum, so any colour passes.
float min_contrast(std::span<const ContrastTarget> targets, Rgba colour) {
  float worst = std::numeric_limits<float>::max();
  for (const ContrastTarget& t : targets) worst = std::min(worst, contrast_ratio(colour, t.background) / t.ratio);
  return worst;
}

// Step 0 tests the colour itself. When no step in the range passes, or `first` exceeds `last`, the
// result is none.
std::optional<Rgba> contrast_step(Rgba colour, Rgba extreme, int first, int last,
                                  std::span<const ContrastTarget> targets) {
  for (int step = first; step <= last; ++step) {
    const Rgba candidate = blend(colour, extreme, step);
    if (min_contrast(targets, candidate) >= 1.0f) return candidate;
  }
  return std::nullopt;
}

Rgba contrast_pick(Rgba colour, Rgba fallback, std::span<const ContrastTarget> targets) {
  // Whichever of white or black scores better on the same targets is the direction to move in; a
  // tie goes to white.
  const Rgba extreme = min_contrast(targets, kWhite) >= min_contrast(targets, kBlack) ? kWhite : kBlack;
  // Staying within half the way keeps the palette's hue. Only after that fails does the fallback
  // win, and only if it passes. Because step 10 is the extreme itself, the final return is reached
  // only when even the extreme misses a target.
  if (auto near = contrast_step(colour, extreme, 0, 5, targets)) return *near;
  if (min_contrast(targets, fallback) >= 1.0f) return opaque(fallback);
  if (auto far = contrast_step(colour, extreme, 6, 10, targets)) return *far;
  return extreme;
}

std::string css_colour(Rgba c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// When the title bar is narrower or shorter, the crop shrinks or starts at its edge. For example,
// a 100-pixel-wide bar gives x0 = 27 and width min(73, 275) = 73. A bar no wider than 27 gives
// width 0 and no strip.
std::optional<std::string> strip_data_url(const RgbaImage& titlebar) {
  if (!titlebar.valid()) return std::nullopt;
  constexpr std::uint32_t kX = 27, kY = 29, kWidth = 275, kHeight = 14;
  const std::uint32_t x0 = std::min(kX, titlebar.width);
  const std::uint32_t y0 = std::min(kY, titlebar.height);
  RgbaImage strip;
  strip.width = std::min(titlebar.width - x0, kWidth);
  strip.height = std::min(titlebar.height - y0, kHeight);
  if (strip.width == 0 || strip.height == 0) return std::nullopt;
  strip.pixels.reserve(std::size_t{strip.width} * strip.height * 4);
  for (std::uint32_t y = 0; y < strip.height; ++y) {
    // Rows are copied four bytes a pixel, starting at pixel (x0, y0 + y) of the source.
    const auto row = titlebar.pixels.begin() + (std::size_t{y0 + y} * titlebar.width + x0) * 4;
    strip.pixels.insert(strip.pixels.end(), row, row + std::size_t{strip.width} * 4);
  }
  const auto png = encode_png(strip);
  if (!png) return std::nullopt;
  std::string url = "data:image/png;base64," + base64_encode(*png);
  // The limit applies to the whole URL, prefix included, and is checked only after encoding.
  if (url.size() > kMaxStripBytes) return std::nullopt;
  return url;
}

PhoneTheme phone_theme(const Palette& p, const RgbaImage* titlebar) {
  // Amber and dim need 3:1 and fg 4.5:1 against both bg and panel. Hi is checked against panel and
  // btn. The lcd colour needs 4.5:1 on the well but only 3:1 on bg and panel.
  const std::array<ContrastTarget, 2> on_bg_3 = {{{p.bg, 3.0f}, {p.panel, 3.0f}}};
  const std::array<ContrastTarget, 2> on_bg_45 = {{{p.bg, 4.5f}, {p.panel, 4.5f}}};
  const std::array<ContrastTarget, 2> on_btn = {{{p.panel, 4.5f}, {p.btn, 4.5f}}};
  const std::array<ContrastTarget, 3> on_well = {{{p.well, 4.5f}, {p.bg, 3.0f}, {p.panel, 3.0f}}};
  const PhoneTheme fallback = default_phone_theme();
  PhoneTheme theme;
  theme.amber = contrast_pick(p.amber, fallback.amber, on_bg_3);
  theme.bg = opaque(p.bg);
  theme.btn = opaque(p.btn);
  theme.btnedge = opaque(p.btnedge);
  theme.dim = contrast_pick(p.dim, fallback.dim, on_bg_3);
  theme.edge = opaque(p.edge);
  theme.fg = contrast_pick(p.fg, fallback.fg, on_bg_45);
  theme.hi = contrast_pick(p.hi, fallback.hi, on_btn);
  theme.lcd = contrast_pick(p.lcd, fallback.lcd, on_well);
  theme.panel = opaque(p.panel);
  theme.well = opaque(p.well);
  // A mid grey 0x808080 has a luminance of about 0.216, so its scheme is dark. The threshold is on
  // the palette's bg, not on any adjusted colour.
  theme.light = relative_luminance(p.bg) > 0.35f;
  // With no title bar the strip stays unset. With one, `strip_data_url` may still return none.
  if (titlebar) theme.strip = strip_data_url(*titlebar);
  return theme;
}

}  // namespace trovik
