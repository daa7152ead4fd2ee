#pragma once
// Base64 in its two forms: the URL-safe alphabet ("-" and "_") without "="
// padding, as the relay pairing and the stored pairing key use it, and the
// standard alphabet with padding, as data URLs use it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovik {

[[nodiscard]] std::string base64url_encode(std::span<const std::uint8_t> bytes);
// Standard alphabet ("+" and "/"), padded with "=" to a multiple of four.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict: refuses "=" padding, characters outside the alphabet, a length that
// no byte string encodes to, and unused low bits that are not zero, so that
// every byte string has exactly one accepted text.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> base64url_decode(std::string_view text);

}  // namespace trovik
