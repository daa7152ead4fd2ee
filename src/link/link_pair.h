#pragma once
// The relay pairing: the relay's pair id and the 32-byte key that seals
// everything between this desktop and the paired phone. Stored in shade.json.
// The key never goes into a log, a status text or a note.

#include <array>
#include <cstdint>
#include <string>

namespace trovik {

using LinkKey = std::array<std::uint8_t, 32>;

struct LinkPair {
  std::string pair;
  LinkKey key{};

  bool operator==(const LinkPair&) const = default;
};

}  // namespace trovik
