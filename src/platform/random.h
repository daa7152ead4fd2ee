#pragma once
// Random bytes from the system's cryptographic source (getrandom), the one
// source for seeds, tokens and keys. When the system cannot give them the
// program stops: a guessable value in their place would be worse.

#include <cstddef>
#include <cstdint>
#include <span>

namespace trovik::platform {

// Fills `out` entirely; aborts the process when the system refuses.
void random_bytes(std::span<std::byte> out);

// One random 64-bit value from random_bytes.
[[nodiscard]] std::uint64_t random_u64();

}  // namespace trovik::platform
