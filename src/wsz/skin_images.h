#pragma once
// A classic skin's decoded members: the title bar, the bitmap font and the
// colours of viscolor.txt and pledit.txt, with the checks that decide whether
// an archive is a usable skin at all.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/wsz/image.h"
#include "src/image/palette.h"
#include "src/wsz/skin_archive.h"

namespace trovik {

struct SkinImages {
  std::string name;               // the .wsz file's stem
  RgbaImage titlebar;             // 302..512 × 56..512
  std::optional<RgbaImage> text;  // 155..512 × 18..512, when present and valid
  std::array<Rgba, 24> viscolors{};
  Rgba normal = rgb(0x00ff00);
  Rgba current = rgb(0xffffff);
  Rgba normalbg = rgb(0x000000);
  Rgba selectedbg = rgb(0x0000c6);
};

inline constexpr std::array<Rgba, 24> kDefaultViscolors{
    rgb(0x000000), rgb(0x182129), rgb(0xef3110), rgb(0xce2910), rgb(0xd65a00), rgb(0xd66600),
    rgb(0xd67300), rgb(0xc67b08), rgb(0xdea518), rgb(0xd6b521), rgb(0xbdde29), rgb(0x94de21),
    rgb(0x29ce10), rgb(0x32be10), rgb(0x39b510), rgb(0x319c08), rgb(0x299400), rgb(0x188408),
    rgb(0xffffff), rgb(0xd6d6de), rgb(0xb5bdbd), rgb(0xa0aaaf), rgb(0x949ca5), rgb(0x969696)};

// The lines of a text member: split at line feeds, one trailing carriage
// return removed per line, a last line without a line feed counted.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}
  [[nodiscard]] std::optional<std::string_view> next();

 private:
  std::string_view rest_;
  bool done_ = false;
};

// The colour of the next line of viscolor.txt that parses ("r,g,b" in
// decimal, a "//" comment allowed); none at the end of the text.
[[nodiscard]] std::optional<Rgba> next_viscolor(LineReader& lines);

// The four playlist colours of pledit.txt over the defaults in `images`.
void read_pledit_colours(std::string_view text, SkinImages& images);

// Checks and decodes the members. The title bar's size is read from its
// header before anything is decoded, so an absurd declared size costs nothing.
[[nodiscard]] std::expected<SkinImages, std::string> read_skin_images(std::string name, const SkinMembers& members);

}  // namespace trovik
