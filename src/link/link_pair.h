#pragma once
// The relay pairing: the relay's pair id and the 32-byte key that seals
// everything between this desktop and the paired phone. Stored in shade.json.

#include <array>
#include <cstdint>
#include <string>

namespace trovik {

struct LinkPair {
  std::string pair;
  std::array<std::uint8_t, 32> key{};

  bool operator==(const LinkPair&) const = default;
};

}  // namespace trovik
