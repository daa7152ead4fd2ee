#pragma once
// Where the multiplexer's socket lies: TAVRO_SOCKET_PATH, else the tavro
// configuration folder (per session when TAVRO_SESSION is set).

#include <filesystem>
#include <functional>

namespace trovik {

// Looks up an environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

[[nodiscard]] std::filesystem::path tavro_socket_path(const EnvLookup& env);
[[nodiscard]] std::filesystem::path tavro_socket_path();

}  // namespace trovik
