#pragma once
// Hashing for the maps and sets the program keeps by outside keys (pane ids):
// seeded with a per-process random value, so that keys can't be picked to
// collide.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace trovik {

[[nodiscard]] std::uint64_t process_hash_seed();

struct SeededHash {
  using is_transparent = void;
  [[nodiscard]] std::size_t operator()(std::string_view s) const;
};

template <class V>
using SeededMap = std::unordered_map<std::string, V, SeededHash, std::equal_to<>>;
using SeededSet = std::unordered_set<std::string, SeededHash, std::equal_to<>>;

}  // namespace trovik
