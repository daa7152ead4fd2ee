#pragma once
// Making a pairing, the pairing link a phone scans, and the relay's desktop
// endpoint with its proof of the key.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "src/link/link_pair.h"

namespace trovik {

// A fresh pairing: the pair id is "p" and the 32 lower-case hex digits of a
// random version-4 UUID; the key is 32 random bytes.
[[nodiscard]] std::expected<LinkPair, std::string> new_link_pair();

// "{relay}/#{pair}.{key}" with every trailing "/" of the relay removed and
// the key in unpadded base64url. The fragment is never sent to a server.
[[nodiscard]] std::string pairing_link(const LinkPair& pair, std::string_view relay);

// What the relay checks instead of the key: SHA-256 of the key and a fixed
// label, in unpadded base64url (43 characters).
[[nodiscard]] std::string relay_auth(const LinkKey& key);

// The WebSocket URL of the relay's desktop endpoint: "https://" becomes
// "wss://", "http://" becomes "ws://", then
// "/ws/desktop?pair={}&auth={}&register=1".
[[nodiscard]] std::string relay_endpoint(std::string_view relay, const LinkPair& pair);

}  // namespace trovik
