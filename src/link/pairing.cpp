/*
 * Builds a pairing's id and key, the link a phone opens to learn both, and the relay URL the
 * desktop connects to. The key travels only in the link's fragment. The relay URL carries the pair
 * id and relay_auth's digest instead, so the relay can tell that desktop and phone share a key
 * without ever holding it.
 */
#include "src/link/pairing.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>
#include <span>

#include "core/base/base64.h"
#include "core/base/text.h"
#include "src/platform/random.h"

namespace trovik {

namespace {

// Mixed into the auth digest so that it proves the key without being a
// plain hash of it.
constexpr std::string_view kAuthLabel = "tvk1";

// Strips every trailing slash, so "x//" gives "x" and the "/" added after it is never doubled.
std::string trim_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::expected<LinkPair, std::string> new_link_pair() {
  std::array<std::uint8_t, 16> uuid{};
  LinkPair out;
  platform::random_bytes(std::as_writable_bytes(std::span(uuid)));
  platform::random_bytes(std::as_writable_bytes(std::span(out.key)));
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x40);  // version 4
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);  // RFC 4122 variant
  out.pair = "p";
  for (std::uint8_t b : uuid) out.pair += fmt::format("{:02x}", b);
  return out;
}

std::string pairing_link(const LinkPair& pair, std::string_view relay) {
  return fmt::format("{}/#{}.{}", trim_trailing_slashes(relay), pair.pair, base64url_encode(pair.key));
}

std::string relay_auth(const LinkKey& key) {
  // The digest input is the 32 key bytes followed directly by the label, with no separator, in a
  // buffer of fixed size.
  std::array<std::uint8_t, 32 + kAuthLabel.size()> input{};
  std::copy(key.begin(), key.end(), input.begin());
  std::copy(kAuthLabel.begin(), kAuthLabel.end(), input.begin() + 32);
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  // SHA-256 of a fixed-size buffer cannot fail short of a broken library.
  if (EVP_Digest(input.data(), input.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1) len = 0;
  // If the digest fails, len stays 0 and this gives an empty string rather than an error.
  return base64url_encode(std::span<const std::uint8_t>(digest.data(), len));
}

std::string relay_endpoint(std::string_view relay, const LinkPair& pair) {
  std::string base = trim_trailing_slashes(relay);
  if (starts_with(base, "https://")) {
    base.replace(0, 5, "wss");
  } else if (starts_with(base, "http://")) {
    base.replace(0, 4, "ws");
  }
  return fmt::format("{}/ws/desktop?pair={}&auth={}&register=1", base, pair.pair, relay_auth(pair.key));
}

}  // namespace trovik
