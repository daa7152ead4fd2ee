#include "src/base/seeded_hash.h"

#include "src/platform/random.h"

namespace trovik {

std::uint64_t process_hash_seed() {
  static const std::uint64_t seed = platform::random_u64();
  return seed;
}

std::size_t SeededHash::operator()(std::string_view s) const {
  // FNV-1a over the bytes, started from the seed and finished with a mix so
  // that the seed reaches every output bit.
  std::uint64_t h = 0xcbf29ce484222325ull ^ process_hash_seed();
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}

}  // namespace trovik
