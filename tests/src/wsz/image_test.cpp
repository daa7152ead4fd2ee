/*
 * Tests the image reader: read_image_size takes width and height from a BMP or PNG header alone,
 * decode_image checks that size before it decodes and returns RGBA rows top first, and upscale_4x
 * turns each pixel into a 4 × 4 block. Local helpers build bare headers by hand, and a PNG whose
 * data inflates far past its declared size, so that each refusal can be checked by its exact error
 * text.
 */
#include "src/wsz/image.h"

#include <gtest/gtest.h>

#include "tests/src/wsz/skin_test_support.h"

namespace trovik {
namespace {

using testing::bmp_bytes;
using testing::bmp_header_only;
using testing::filled_image;
using testing::png_bytes;
using testing::put_le;

// Sixteen bytes of signature, IHDR length 13 and chunk type, then big-endian width and height, bit
// depth 8, colour type 6 (RGBA) and zero compression, filter and interlace; there is no CRC or
// image data, so only a header reader can use it.
std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  std::string b{"\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16};
  for (std::uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>((v >> shift) & 0xff));
  }
  b.append("\x08\x06\0\0\0", 5);
  return b;
}

// A 26-byte BMP: the 14-byte file header plus a 12-byte core header, whose size 12 sits at offset
// 14 and whose 16-bit width and height sit at 18 and 20.
std::string core_header_bmp(std::uint16_t w, std::uint16_t h) {
  std::string b(26, '\0');
  b[0] = 'B', b[1] = 'M';
  put_le(b, 14, 12, 4);
  put_le(b, 18, w, 2);
  put_le(b, 20, h, 2);
  return b;
}

TEST(ImageSize, ReadFromTheHeaderAlone) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t width, height;
  };
  // A negative BMP height marks top-down rows and its magnitude is the height; INT32_MIN gives
  // 2147483648, which fits only as unsigned, so the reader has to negate without overflowing.
  const Case cases[] = {
      {"bmp bottom-up", bmp_header_only(344, 87), 344, 87},
      {"bmp top-down", bmp_header_only(344, -87), 344, 87},
      {"bmp most negative height", bmp_header_only(10, INT32_MIN), 10, 2147483648u},
      {"bmp declaring 30000 square", bmp_header_only(30000, 30000), 30000, 30000},
      {"bmp core header", core_header_bmp(302, 56), 302, 56},
      {"png", png_header_only(30000, 30000), 30000, 30000},
      {"png written by an encoder", png_bytes(filled_image(3, 2, rgb(0x123456))), 3, 2},
  };
  for (const Case& c : cases) {
    const auto size = read_image_size(c.bytes);
    ASSERT_TRUE(size) << c.what << ": " << size.error();
    EXPECT_EQ(*size, (ImageSize{c.width, c.height})) << c.what;
  }
}

TEST(ImageSize, DamagedHeadersAreErrors) {
  struct Case {
    std::string bytes;
    const char* error;
  };
  // A header size of 20 at offset 14 is one the reader refuses by name.
  std::string unsupported = bmp_header_only(10, 10);
  put_le(unsupported, 14, 20, 4);
  std::string not_ihdr = png_header_only(10, 10);
  // Bytes 12–15 hold the first chunk's type.
  not_ihdr.replace(12, 4, "IDAT");
  // Each cut ends inside a field: 17 bytes inside the header size at 14–17, 21 bytes before the
  // core height at 20–21, 23 bytes inside the PNG height at 20–23.
  const Case cases[] = {
      {"", "not a bmp or png image"},
      {"GIF89a......", "not a bmp or png image"},
      {"BM", "truncated bmp header"},
      {bmp_header_only(10, 10).substr(0, 17), "truncated bmp header"},
      {bmp_header_only(10, 10).substr(0, 25), "truncated bmp header"},
      {core_header_bmp(10, 10).substr(0, 21), "truncated bmp header"},
      {bmp_header_only(-5, 10), "bmp header declares a negative width -5"},
      {unsupported, "unsupported bmp header size 20"},
      {png_header_only(10, 10).substr(0, 23), "truncated png header"},
      {not_ihdr, "png does not start with its IHDR chunk"},
  };
  for (const Case& c : cases) {
    const auto size = read_image_size(c.bytes);
    ASSERT_FALSE(size) << c.error;
    EXPECT_EQ(size.error(), c.error);
  }
}

TEST(DecodeImage, BmpRowsComeOutTopFirstEitherWay) {
  const auto pattern = [](std::uint32_t x, std::uint32_t y) {
    return Rgba{static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60), 7, 255};
  };
  for (bool top_down : {false, true}) {
    const auto image = decode_image(bmp_bytes(5, 3, pattern, top_down));
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, 5u);
    ASSERT_EQ(image->height, 3u);
    for (std::uint32_t y = 0; y < 3; ++y) {
      for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(image->at(x, y), pattern(x, y)) << x << "," << y;
    }
  }
}

TEST(DecodeImage, PngKeepsItsAlpha) {
  RgbaImage source = filled_image(4, 4, rgb(0x102030));
  source.set(1, 2, Rgba{200, 100, 50, 128});
  const auto image = decode_image(png_bytes(source));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(*image, source);
}

// Header-only inputs: the size is checked first, so 30000 × 30000 and a zero side fail with their
// own message and no decoder ever runs.
TEST(DecodeImage, RefusesBeforeDecoding) {
  struct Case {
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {bmp_header_only(30000, 30000), "image is 30000x30000, too big to decode"},
      {png_header_only(30000, 30000), "image is 30000x30000, too big to decode"},
      {bmp_header_only(0, 10), "image is 0x10: no pixels"},
      {png_header_only(10, 0), "image is 10x0: no pixels"},
      {"BM", "truncated bmp header"},
  };
  for (const Case& c : cases) {
    const auto image = decode_image(c.bytes);
    ASSERT_FALSE(image) << c.error;
    EXPECT_EQ(image.error(), c.error);
  }
}

// Headers stay intact but the bodies are cut, so the failure comes from the decoder, prefixed with
// its format.
TEST(DecodeImage, BrokenBodiesAreDecoderErrors) {
  std::string cut_bmp = bmp_bytes(40, 40, rgb(0xffffff));
  cut_bmp.resize(200);
  std::string cut_png = png_bytes(filled_image(40, 40, rgb(0xffffff)));
  cut_png.resize(40);
  const auto bmp = decode_image(cut_bmp);
  ASSERT_FALSE(bmp);
  EXPECT_TRUE(bmp.error().starts_with("bad bmp: ")) << bmp.error();
  const auto png = decode_image(cut_png);
  ASSERT_FALSE(png);
  EXPECT_TRUE(png.error().starts_with("bad png: ")) << png.error();
}

// A deflate stream of fixed-Huffman codes that each repeat the previous 258
// bytes: a few hundred kilobytes that inflate to `out` bytes of zeros.
std::string zlib_bomb(std::size_t out) {
  // A zlib header, then bits packed into bytes least significant first; Huffman codes go in most
  // significant bit first, other fields least significant first.
  std::string z{"\x78\x01", 2};
  std::uint32_t acc = 0;
  int bits = 0;
  const auto put = [&](std::uint32_t code, int n, bool msb_first) {
    for (int i = 0; i < n; ++i) {
      const std::uint32_t bit = msb_first ? (code >> (n - 1 - i)) & 1 : (code >> i) & 1;
      acc |= bit << bits;
      if (++bits == 8) {
        z.push_back(static_cast<char>(acc));
        acc = 0;
        bits = 0;
      }
    }
  };
  put(1, 1, false);           // last block
  put(1, 2, false);           // fixed Huffman codes
  put(0x30, 8, true);         // literal 0
  // One literal zero, then each length-258 distance-1 pair adds 258 zeros while the total stays
  // within out; for out = 517, n takes 1 and 259, giving 517 bytes.
  for (std::size_t n = 1; n + 258 <= out; n += 258) {
    // In the fixed code, length 258 is code 285 with no extra bits, and distance 1 is the five-bit
    // code 0.
    put(0xc5, 8, true);       // length 258
    put(0, 5, true);          // distance 1
  }
  put(0, 7, true);            // end of block
  if (bits) z.push_back(static_cast<char>(acc));
  // The four zero bytes sit where zlib's Adler-32 checksum goes.
  return z + std::string(4, '\0');
}

// Big-endian data length, type, data, then four zero bytes for the CRC.
std::string png_chunk(std::string_view type, std::string_view data) {
  std::string c;
  for (int shift = 24; shift >= 0; shift -= 8) c.push_back(static_cast<char>((data.size() >> shift) & 0xff));
  c.append(type);
  c.append(data);
  c.append(4, '\0');  // the crc, which the decoder does not check
  return c;
}

TEST(DecodeImage, PngWhoseDataInflatesFarPastItsSizeIsRefused) {
  // Bytes 16–28 are the IHDR payload; a 16 × 16 RGBA image needs 16 × (1 + 64) = 1040 inflated
  // bytes, while the IDAT inflates to 200 MiB.
  const std::string header = png_header_only(16, 16).substr(16, 13);
  const std::string png = std::string{"\x89PNG\r\n\x1a\n", 8} + png_chunk("IHDR", header) +
                          png_chunk("IDAT", zlib_bomb(std::size_t{200} << 20)) + png_chunk("IEND", "");
  const auto image = decode_image(png);
  ASSERT_FALSE(image);
  EXPECT_TRUE(image.error().starts_with("bad png: ")) << image.error();
}

// A 2 × 3 image becomes 8 × 12, with big (x, y) copying image (x / 4, y / 4); an empty image
// upscales to an empty one.
TEST(Upscale, EachPixelBecomesAFourByFourBlock) {
  RgbaImage image = filled_image(2, 3, rgb(0x000000));
  image.set(1, 0, Rgba{1, 2, 3, 4});
  image.set(0, 2, rgb(0xabcdef));
  const RgbaImage big = upscale_4x(image);
  ASSERT_EQ(big.width, 8u);
  ASSERT_EQ(big.height, 12u);
  ASSERT_EQ(big.pixels.size(), 8u * 12u * 4u);
  for (std::uint32_t y = 0; y < 12; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(big.at(x, y), image.at(x / 4, y / 4)) << x << "," << y;
  }
  EXPECT_EQ(upscale_4x(RgbaImage{}), RgbaImage{});
}

}  // namespace
}  // namespace trovik
