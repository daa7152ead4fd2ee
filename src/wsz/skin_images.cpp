/*
 * Checks and decodes the members of a skin archive into SkinImages. read_skin_images requires
 * titlebar.bmp and checks its size twice, first from the header and then after decoding. It then
 * fills in the optional bitmap font, the 24 viscolor.txt colours and the pledit.txt colours, each
 * of which falls back to defaults instead of failing the load. LineReader splits a text member
 * into lines for both next_viscolor and read_pledit_colours.
 */
#include "src/wsz/skin_images.h"

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/utf8.h"

namespace trovik {
namespace {

constexpr std::uint32_t kMinTitlebarWidth = 302, kMinTitlebarHeight = 56;
constexpr std::uint32_t kMinTextWidth = 155, kMinTextHeight = 18;
// Each side of both bitmaps must lie within these bounds, so a decoded image never exceeds 512 ×
// 512 pixels.
constexpr std::uint32_t kMaxSkinSide = 512;

// A decimal channel: ASCII digits with one optional leading "+", 0..255.
std::optional<std::uint8_t> parse_channel(std::string_view s) {
  // Only one plus is removed, so "++1" reaches the digit loop still holding a "+" and is refused.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after every digit stops "256" at its third digit and keeps a long run of digits
    // from overflowing.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// Hexadecimal digits with one optional leading "+"; at most 6 characters
// reach here, so the value fits.
std::optional<std::uint32_t> parse_hex(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : s) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::string ascii_lower(std::string_view s) {
  std::string out{s};
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool text_size_fits(ImageSize s) {
  return s.width >= kMinTextWidth && s.width <= kMaxSkinSide && s.height >= kMinTextHeight &&
         s.height <= kMaxSkinSide;
}

// The bitmap font is optional: any fault just leaves the skin without one,
// and an oversized one is dropped from its header without being decoded.
std::optional<RgbaImage> read_text_image(const SkinMembers& members) {
  const auto it = members.find("text.bmp");
  if (it == members.end()) return std::nullopt;
  const auto size = read_image_size(it->second);
  if (!size || !text_size_fits(*size)) return std::nullopt;
  auto image = decode_image(it->second);
  // The decoded size is checked as well, so the range holds for the image actually stored and not
  // only for its header.
  if (!image || !text_size_fits({image->width, image->height})) return std::nullopt;
  return std::move(*image);
}

std::array<Rgba, 24> read_viscolors(const SkinMembers& members) {
  // The defaults are the starting point, so with 10 parsed lines, slots 10..23 keep their default
  // colours.
  std::array<Rgba, 24> colours = kDefaultViscolors;
  const auto it = members.find("viscolor.txt");
  if (it == members.end()) return colours;
  const std::string text = to_lossy_utf8(it->second);
  LineReader lines{text};
  for (std::size_t n = 0; n < colours.size(); ++n) {
    const auto colour = next_viscolor(lines);
    if (!colour) break;
    colours[n] = *colour;
  }
  return colours;
}

}  // namespace

std::optional<std::string_view> LineReader::next() {
  // A text ending in a line feed yields no empty last line: "a\n" gives "a" and then none, while
  // "\n" alone gives one empty line.
  if (done_ || rest_.empty()) return std::nullopt;
  std::string_view line;
  if (const std::size_t lf = rest_.find('\n'); lf != std::string_view::npos) {
    line = rest_.substr(0, lf);
    rest_.remove_prefix(lf + 1);
  } else {
    line = rest_;
    rest_ = {};
    done_ = true;
  }
  // Only one carriage return is dropped: "x\r\r" becomes "x\r".
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<Rgba> next_viscolor(LineReader& lines) {
  while (const auto raw = lines.next()) {
    std::string_view line = *raw;
    if (const std::size_t comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
    line = trim(line);
    // The first three comma-separated pieces; any after them are ignored.
    std::array<std::optional<std::uint8_t>, 3> channels{};
    std::size_t pieces = 0;
    // "10, 20,30,40" fills three channels and stops, leaving "40" unread; "1,2" leaves pieces at
    // 2.
    for (std::string_view rest = line; pieces < channels.size();) {
      const std::size_t comma = rest.find(',');
      channels[pieces++] = parse_channel(trim(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // A line with too few pieces or a bad channel is skipped, not fatal, so blank and comment-only
    // lines are passed over.
    if (pieces < channels.size() || !channels[0] || !channels[1] || !channels[2]) continue;
    return Rgba{*channels[0], *channels[1], *channels[2], 255};
  }
  return std::nullopt;
}

void read_pledit_colours(std::string_view text, SkinImages& images) {
  LineReader lines{text};
  while (const auto line = lines.next()) {
    const std::size_t eq = line->find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = trim(line->substr(eq + 1));
    while (value.starts_with('#')) value.remove_prefix(1);
    // Only the first six characters count: "ff0000zz" gives 0xff0000, while "ff00zz" fails as a
    // whole.
    const auto hex = parse_hex(first_chars(value, 6));
    if (!hex) continue;
    const Rgba colour = rgb(*hex);
    // Keys are trimmed and ASCII-lowercased, so "NormalBG = #000000" sets normalbg. Unknown keys
    // are ignored, and a later line for the same key overrides an earlier one.
    const std::string key = ascii_lower(trim(line->substr(0, eq)));
    if (key == "normal") images.normal = colour;
    else if (key == "current") images.current = colour;
    else if (key == "normalbg") images.normalbg = colour;
    else if (key == "selectedbg") images.selectedbg = colour;
  }
}

std::expected<SkinImages, std::string> read_skin_images(std::string name, const SkinMembers& members) {
  const auto titlebar = members.find("titlebar.bmp");
  if (titlebar == members.end()) return std::unexpected("no titlebar.bmp: not a classic Winamp skin");

  const auto size = read_image_size(titlebar->second);
  if (!size) return std::unexpected(fmt::format("titlebar.bmp: {}", size.error()));
  // One lambda serves both checks, so header and decoded image meet the same bounds and messages:
  // 300 × 56 is too small, 600 × 56 too big.
  const auto check_size = [](std::uint32_t w, std::uint32_t h) -> std::expected<void, std::string> {
    if (w < kMinTitlebarWidth || h < kMinTitlebarHeight) {
      return std::unexpected(fmt::format("titlebar.bmp is {}x{}, too small for a windowshade", w, h));
    }
    if (w > kMaxSkinSide || h > kMaxSkinSide) {
      return std::unexpected(fmt::format("titlebar.bmp is {}x{}, too big for a classic skin", w, h));
    }
    return {};
  };
  if (auto fits = check_size(size->width, size->height); !fits) return std::unexpected(std::move(fits.error()));

  auto image = decode_image(titlebar->second);
  if (!image) return std::unexpected(fmt::format("titlebar.bmp: {}", image.error()));
  if (auto fits = check_size(image->width, image->height); !fits) return std::unexpected(std::move(fits.error()));

  SkinImages skin;
  skin.name = std::move(name);
  skin.titlebar = std::move(*image);
  // From here on nothing fails: a missing or bad font, viscolor.txt or pledit.txt leaves the
  // defaults in place.
  skin.text = read_text_image(members);
  skin.viscolors = read_viscolors(members);
  if (const auto pledit = members.find("pledit.txt"); pledit != members.end()) {
    read_pledit_colours(to_lossy_utf8(pledit->second), skin);
  }
  return skin;
}

}  // namespace trovik
