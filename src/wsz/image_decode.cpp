// Decoding through SDL2 for BMP (stb_image cannot read the RLE-compressed
// BMPs that real skins use) and stb_image for PNG.
#include <SDL.h>
#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "src/wsz/image.h"

namespace trovik {
namespace {

// stb_image grows its inflate buffer without bound, so a small PNG could ask
// for gigabytes; no image we accept needs more than this in one allocation.
constexpr std::size_t kMaxPngAllocation = std::size_t{64} << 20;

// A request above 64 MiB (67,108,864 bytes) gets a null pointer instead of memory, so stb_image
// fails the decode with an allocation error rather than growing its buffer further.
void* capped_malloc(std::size_t size) { return size > kMaxPngAllocation ? nullptr : std::malloc(size); }
// Refusing a grow leaves the old block untouched, just as a failed std::realloc would, so nothing
// already handed out is lost.
void* capped_realloc(void* p, std::size_t size) { return size > kMaxPngAllocation ? nullptr : std::realloc(p, size); }

}  // namespace
}  // namespace trovik

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
// These must be defined before the implementation include so that every allocation stb_image makes
// goes through the caps; plain std::free matches, since both caps hand out std::malloc and
// std::realloc blocks.
#define STBI_MALLOC(size) ::trovik::capped_malloc(size)
#define STBI_REALLOC(p, size) ::trovik::capped_realloc(p, size)
#define STBI_FREE(p) std::free(p)
#include <stb/stb_image.h>

namespace trovik {
namespace {

// Deleter for std::unique_ptr, so every early return in decode_bmp frees the SDL surfaces it has
// made.
struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

std::expected<RgbaImage, std::string> decode_bmp(std::string_view bytes) {
  // Clears any earlier SDL message, so a failure below reports its own error and not a stale one.
  SDL_ClearError();
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return std::unexpected(fmt::format("bad bmp: {}", SDL_GetError()));
  // The 1 hands the RWops over to SDL_LoadBMP_RW, which closes it whether or not loading succeeds;
  // nothing here closes rw again.
  const Surface loaded{SDL_LoadBMP_RW(rw, 1)};
  if (!loaded) return std::unexpected(fmt::format("bad bmp: {}", SDL_GetError()));
  // SDL_PIXELFORMAT_RGBA32 is R, G, B, A in byte order on every platform, which is the layout
  // RgbaImage stores.
  const Surface rgba{SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0)};
  if (!rgba) return std::unexpected(fmt::format("bad bmp: {}", SDL_GetError()));
  if (rgba->w <= 0 || rgba->h <= 0) return std::unexpected("bad bmp: no pixels");
  RgbaImage image{static_cast<std::uint32_t>(rgba->w), static_cast<std::uint32_t>(rgba->h), {}};
  const std::size_t row = std::size_t{image.width} * 4;
  image.pixels.resize(row * image.height);
  // The surface must be locked before its pixels pointer is read.
  if (SDL_LockSurface(rgba.get()) != 0) return std::unexpected(fmt::format("bad bmp: {}", SDL_GetError()));
  const auto* src = static_cast<const std::uint8_t*>(rgba->pixels);
  // Copied row by row because the surface's pitch may be wider than width × 4; only the first
  // width × 4 bytes of each row are pixels.
  for (std::size_t y = 0; y < image.height; ++y) {
    std::memcpy(image.pixels.data() + y * row, src + y * static_cast<std::size_t>(rgba->pitch), row);
  }
  SDL_UnlockSurface(rgba.get());
  return image;
}

// Asking for 4 channels makes stb_image expand grey, grey-alpha and RGB files to RGBA; `channels`
// receives the file's own count and is not used.
std::expected<RgbaImage, std::string> decode_png(std::string_view bytes) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &w, &h, &channels, 4);
  if (!data) return std::unexpected(fmt::format("bad png: {}", stbi_failure_reason()));
  // Frees stb's buffer on every way out, including if the copy below throws.
  const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> owned{data, &stbi_image_free};
  RgbaImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  image.pixels.assign(data, data + std::size_t{image.width} * image.height * 4);
  return image;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_image(std::string_view bytes) {
  // The header is checked first so that a file declaring a huge image costs
  // nothing: neither decoder ever allocates for it.
  const auto size = read_image_size(bytes);
  if (!size) return std::unexpected(size.error());
  if (size->width == 0 || size->height == 0) {
    return std::unexpected(fmt::format("image is {}x{}: no pixels", size->width, size->height));
  }
  if (size->width > kMaxDecodedSide || size->height > kMaxDecodedSide) {
    return std::unexpected(fmt::format("image is {}x{}, too big to decode", size->width, size->height));
  }
  // Both decoders take the length as an int, so a longer buffer is refused before it can be cast.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::unexpected("image file is too large");
  auto image = bytes.starts_with("BM") ? decode_bmp(bytes) : decode_png(bytes);
  // The size limit above only trusts the header, so a decoded image that disagrees with it is
  // refused as well; a decoder's own error passes through unchanged.
  if (image && (image->width != size->width || image->height != size->height)) {
    return std::unexpected(fmt::format("image decoded to {}x{}, not the {}x{} its header declares", image->width,
                                       image->height, size->width, size->height));
  }
  return image;
}

}  // namespace trovik
