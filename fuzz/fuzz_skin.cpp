// libFuzzer target for skin archives. Each input is read as a whole .wsz
// archive; so that the image decoders and the text parsers also see mutated
// bytes directly, an input that is no ZIP file is also read as both bitmaps
// of a skin when it starts like an image, else as its text members.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/utf8.h"
#include "src/wsz/skin_analysis.h"
#include "src/wsz/skin_archive.h"
#include "src/wsz/skin_images.h"

namespace {

// The analysis short of the 4× upscale, which only copies pixels and would
// take most of each run.
void load(const trovik::SkinMembers& members) {
  const auto images = trovik::read_skin_images("fuzz", members);
  if (!images) return;
  (void)trovik::find_strip_wells(*images);
  const trovik::Rgba background = trovik::text_background_colour(*images);
  const trovik::Rgba font = trovik::font_colour(*images, background, images->normal);
  (void)trovik::skin_palette(*images, font, background);
  (void)trovik::derive_glyph_image(*images, trovik::GlyphMode::glyphs, trovik::rgb(0));
  (void)trovik::derive_glyph_image(*images, trovik::GlyphMode::badge, trovik::rgb(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes{reinterpret_cast<const char*>(data), size};
  if (const auto members = trovik::read_skin_archive(bytes)) load(*members);
  if (bytes.starts_with("PK")) return 0;

  if (bytes.starts_with("BM") || bytes.starts_with("\x89PNG")) {
    load({{"titlebar.bmp", std::string{bytes}}, {"text.bmp", std::string{bytes}}});
    return 0;
  }
  const std::string text = trovik::to_lossy_utf8(bytes);
  trovik::LineReader lines{text};
  while (trovik::next_viscolor(lines)) {
  }
  trovik::SkinImages images;
  trovik::read_pledit_colours(text, images);
  return 0;
}
