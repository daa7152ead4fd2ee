/*
 * Encodes bytes as base64 in either alphabet and decodes the URL-safe form strictly. encode packs
 * each three bytes into a 24-bit number and writes four 6-bit characters, then two or three
 * characters for a one- or two-byte rest, never padding; base64_encode pads afterwards. Decoding
 * looks up each character in a table built at compile time from the URL-safe alphabet and shifts
 * six bits at a time through an accumulator.
 */
#include "core/base/base64.h"

#include <fmt/format.h>

#include <array>

namespace trovik {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every full group of three bytes and the one to three characters of the rest.
std::string encode(std::span<const std::uint8_t> bytes, std::string_view alphabet) {
  std::string out;
  // Upper bound on the length: the padded size, which the unpadded output never exceeds.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // A one-byte rest 0xFF gives n = 0xFF0000, so the two characters take indices 63 and 48.
  std::uint32_t n = std::uint32_t{bytes[i]} << 16;
  if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
  out += alphabet[(n >> 18) & 63];
  out += alphabet[(n >> 12) & 63];
  if (rest == 2) out += alphabet[(n >> 6) & 63];
  return out;
}

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  // -1 marks every byte outside the URL-safe alphabet, "=" among them, so the decoder refuses it.
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return values;
}

constexpr std::array<std::int8_t, 256> kValues = make_values();

}  // namespace

std::string base64url_encode(std::span<const std::uint8_t> bytes) { return encode(bytes, kAlphabet); }

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out = encode(bytes, kStandardAlphabet);
  // The unpadded length mod 4 is 0, 2 or 3; one byte gives two characters and two "=".
  out.append((4 - out.size() % 4) % 4, '=');
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64url_decode(std::string_view text) {
  // A length of 1 mod 4 leaves six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::unexpected(fmt::format("invalid base64 length {}", text.size()));
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::int8_t v = kValues[static_cast<unsigned char>(text[i])];
    if (v < 0) return std::unexpected(fmt::format("invalid base64 character at byte {}", i));
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      // Keeps only the bits not yet written out: four after two characters, two after three.
      acc &= (1u << bits) - 1;
    }
  }
  // Nonzero leftover bits would let a second text decode to the same bytes, as 63,49 would beside
  // 63,48.
  if (acc != 0) return std::unexpected(std::string("invalid base64: unused bits are not zero"));
  return out;
}

}  // namespace trovik
