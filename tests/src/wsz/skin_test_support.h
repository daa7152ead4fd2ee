#pragma once
// Builders for the archives and images the skin tests feed in: ZIP files
// written by libzip into memory, small BMPs and PNGs.

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "src/wsz/image.h"
#include "src/image/palette.h"

namespace trovik::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  bool encrypted = false;   // AES-256 with a password the reader does not have
  bool stored = false;      // no compression
};

// The bytes of a ZIP archive holding the entries in this order.
inline std::string zip_bytes(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!target) throw std::runtime_error("zip source");
  zip_source_keep(target);
  zip_t* zip = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error(zip_error_strerror(&error));
  for (const ZipEntry& e : entries) {
    zip_source_t* data = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = zip_file_add(zip, e.name.c_str(), data, ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error(zip_strerror(zip));
    if (e.stored) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    if (e.encrypted &&
        zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0) {
      throw std::runtime_error(zip_strerror(zip));
    }
  }
  if (zip_close(zip) != 0) throw std::runtime_error(zip_strerror(zip));
  zip_source_open(target);
  zip_source_seek(target, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(target);
  zip_source_seek(target, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(target, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&error);
  return bytes;
}

inline void put_le(std::string& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A 24-bit BMP, rows bottom-up (or top-down, stored with a negative height).
inline std::string bmp_bytes(std::uint32_t w, std::uint32_t h, const std::function<Rgba(std::uint32_t, std::uint32_t)>& pixel,
                             bool top_down = false) {
  const std::size_t stride = (w * 3 + 3) / 4 * 4;
  std::string b(54 + stride * h, '\0');
  b[0] = 'B', b[1] = 'M';
  put_le(b, 2, static_cast<std::uint32_t>(b.size()), 4);
  put_le(b, 10, 54, 4);
  put_le(b, 14, 40, 4);
  put_le(b, 18, w, 4);
  put_le(b, 22, top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(h)) : h, 4);
  put_le(b, 26, 1, 2);
  put_le(b, 28, 24, 2);
  put_le(b, 34, static_cast<std::uint32_t>(stride * h), 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = 54 + stride * (top_down ? y : h - 1 - y);
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba c = pixel(x, y);
      b[row + x * 3] = static_cast<char>(c.b);
      b[row + x * 3 + 1] = static_cast<char>(c.g);
      b[row + x * 3 + 2] = static_cast<char>(c.r);
    }
  }
  return b;
}

inline std::string bmp_bytes(std::uint32_t w, std::uint32_t h, Rgba fill) {
  return bmp_bytes(w, h, [fill](std::uint32_t, std::uint32_t) { return fill; });
}

// A BMP file header and info header declaring w × h (height as given, so a
// negative one is top-down) with no pixel data behind it.
inline std::string bmp_header_only(std::int32_t w, std::int32_t h) {
  std::string b(54, '\0');
  b[0] = 'B', b[1] = 'M';
  put_le(b, 2, 54, 4);
  put_le(b, 10, 54, 4);
  put_le(b, 14, 40, 4);
  put_le(b, 18, static_cast<std::uint32_t>(w), 4);
  put_le(b, 22, static_cast<std::uint32_t>(h), 4);
  put_le(b, 26, 1, 2);
  put_le(b, 28, 24, 2);
  return b;
}

// An RGBA PNG of the image.
inline std::string png_bytes(const RgbaImage& image) {
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), static_cast<std::size_t>(size)); },
      &out, static_cast<int>(image.width), static_cast<int>(image.height), 4, image.pixels.data(),
      static_cast<int>(image.width * 4));
  return out;
}

inline RgbaImage filled_image(std::uint32_t w, std::uint32_t h, Rgba fill) {
  RgbaImage image{w, h, {}};
  image.pixels.resize(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) image.set(x, y, fill);
  }
  return image;
}

}  // namespace trovik::testing
