#include "src/remote/phone_page.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <span>

#include "core/base/base64.h"
#include "src/platform/random.h"

namespace trovik {

namespace {

std::string new_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  platform::random_bytes(std::as_writable_bytes(std::span(bytes)));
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
