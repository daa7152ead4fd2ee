/*
 * Encodes text as a QR code through qrcodegen at error-correction level M and paints it into an
 * RGBA image: a white canvas on which each dark module becomes a kQrModulePixels square block of
 * black, offset by kQrMargin. When the text is too long for any version, the result is none.
 */
#include "src/remote/qr_image.h"

#include <qrcodegen.hpp>

#include <string>
#include <vector>

namespace trovik {

std::optional<RgbaImage> qr_image(std::string_view text) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  std::optional<QrCode> code;
  try {
    // Level M exactly: the library would otherwise raise the level when the
    // text leaves room for it.
    const std::vector<QrSegment> segments =
        text.find('\0') == std::string_view::npos
            ? QrSegment::makeSegments(std::string(text).c_str())
            : std::vector<QrSegment>{QrSegment::makeBytes(std::vector<std::uint8_t>(text.begin(), text.end()))};
    // A mask of -1 lets the library choose the mask.
    code = QrCode::encodeSegments(segments, QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
  } catch (const qrcodegen::data_too_long&) {
    return std::nullopt;
  }
  // Version 1 has 21 modules a side, giving an image of 4 × 21 + 2 × 8 = 100 pixels square.
  const auto modules = static_cast<std::uint32_t>(code->getSize());
  RgbaImage image;
  image.width = image.height = kQrModulePixels * modules + 2 * kQrMargin;
  // Every byte is 255, so the canvas starts opaque white and only dark modules are painted.
  image.pixels.assign(std::size_t{image.width} * image.height * 4, 255);
  for (std::uint32_t row = 0; row < modules; ++row) {
    for (std::uint32_t col = 0; col < modules; ++col) {
      // `getModule` takes x (the column) first, then y (the row).
      if (!code->getModule(static_cast<int>(col), static_cast<int>(row))) continue;
      for (std::uint32_t dy = 0; dy < kQrModulePixels; ++dy) {
        for (std::uint32_t dx = 0; dx < kQrModulePixels; ++dx) {
          image.set(kQrMargin + kQrModulePixels * col + dx, kQrMargin + kQrModulePixels * row + dy, rgb(0x000000));
        }
      }
    }
  }
  return image;
}

}  // namespace trovik
