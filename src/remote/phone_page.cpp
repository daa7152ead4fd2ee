#include "src/remote/phone_page.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <random>

#include "core/base/base64.h"

namespace trovik {

namespace {

std::string new_nonce() {
  std::random_device random;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = random();
    for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  return base64_encode(bytes);
}

}  // namespace

PhonePage phone_page() {
  const std::string nonce = new_nonce();
  std::string html;
  html.reserve(phone_page_head().size() + phone_page_styles().size() + phone_page_script().size() + 2 * nonce.size());
  html.append(phone_page_head()).append(nonce).append(phone_page_styles()).append(nonce).append(phone_page_script());
  std::string csp = fmt::format(
      "default-src 'none'; script-src 'nonce-{0}'; style-src 'nonce-{0}'; img-src data:; connect-src 'self'; "
      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
      nonce);
  return {std::make_shared<const std::string>(std::move(html)), std::move(csp)};
}

}  // namespace trovik
