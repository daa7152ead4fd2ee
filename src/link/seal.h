#pragma once
// Sealing with the pairing key: AES-256-GCM, a fresh random 12-byte nonce per
// message, no associated data. A payload is the nonce, the ciphertext and the
// 16-byte tag, in unpadded base64url; the relay only ever sees payloads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "src/link/link_pair.h"

namespace trovik {

inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kMinPayloadBytes = kNonceBytes + kTagBytes;

// The payload text of the bytes. Fails only when the random source or the
// cipher library does.
[[nodiscard]] std::expected<std::string, std::string> seal_payload(const LinkKey& key,
                                                                   std::span<const std::uint8_t> plain);

// The relay's "state" message of an inbox text: {"ct":payload,"t":"state"}.
[[nodiscard]] std::expected<std::string, std::string> seal_state(const LinkKey& key, std::string_view text);

// The length of the "state" message of a text of `text_bytes` bytes; it does
// not depend on the key or the nonce.
[[nodiscard]] std::size_t sealed_state_size(std::size_t text_bytes);

// The plaintext of a payload text, or why it cannot be opened: the decoder's
// description, "too short", or "wrong key or damaged message".
[[nodiscard]] std::expected<std::string, std::string> open_message(const LinkKey& key, std::string_view payload);

// Wall-clock time in Unix milliseconds; 0 for a clock before 1970.
[[nodiscard]] std::uint64_t now_ms();

}  // namespace trovik
