/*
 * Checks an RgbaImage, encodes it with stb_image_write into a byte vector through a callback, and
 * for the save functions writes those bytes to a file. Each step reports failure as a message
 * string, and check() runs before any size is cast to int.
 */
#include "src/image/encode.h"

#include <stb_image_write.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include "src/platform/io_error.h"

namespace trovik {

namespace {

// stb may call this several times for one image; each call appends its chunk to the vector passed
// as context.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// stb counts in int: refuse what would overflow a row stride or the buffer.
std::expected<void, std::string> check(const RgbaImage& image) {
  if (!image.valid()) return std::unexpected(std::string("not an RGBA image"));
  // valid() has already ruled out a zero height, so the division is defined. With height 1000 the
  // widest image allowed is 536870, which keeps width × height × 4 within INT_MAX.
  if (image.width > INT_MAX / 4 / image.height) return std::unexpected(std::string("image too large"));
  return {};
}

// After check(): every side fits in an int.
int side(std::uint32_t length) { return static_cast<int>(length); }

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            const std::vector<std::uint8_t>& bytes) {
  // errno is read when the lambda runs, right after the call that failed.
  const auto failed = [] { return std::unexpected(platform::os_error(errno).text); };
  // The unique_ptr closes the file on every early return.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return failed();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return failed();
  // release() hands the file over so it is closed only once. A failing fclose, where buffered
  // bytes get flushed, still counts as a failure.
  if (std::fclose(file.release()) != 0) return failed();
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image) {
  if (auto ok = check(image); !ok) return std::unexpected(ok.error());
  std::vector<std::uint8_t> out;
  if (stbi_write_png_to_func(&append_bytes, &out, side(image.width), side(image.height), 4,
                             image.pixels.data(), side(image.width) * 4) == 0)
    return std::unexpected(std::string("PNG encoder failed"));
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_bmp(const RgbaImage& image) {
  if (auto ok = check(image); !ok) return std::unexpected(ok.error());
  std::vector<std::uint8_t> out;
  if (stbi_write_bmp_to_func(&append_bytes, &out, side(image.width), side(image.height), 4,
                             image.pixels.data()) == 0)
    return std::unexpected(std::string("BMP encoder failed"));
  return out;
}

std::expected<void, std::string> save_png(const std::filesystem::path& path, const RgbaImage& image) {
  auto bytes = encode_png(image);
  if (!bytes) return std::unexpected(bytes.error());
  return write_file(path, *bytes);
}

std::expected<void, std::string> save_bmp(const std::filesystem::path& path, const RgbaImage& image) {
  auto bytes = encode_bmp(image);
  if (!bytes) return std::unexpected(bytes.error());
  return write_file(path, *bytes);
}

}  // namespace trovik
