#pragma once
// Where the multiplexer's socket lies: TAVRO_SOCKET_PATH, else the tavro
// configuration folder (per session when TAVRO_SESSION is set).

#include <filesystem>

#include "src/platform/env.h"

namespace trovik {

[[nodiscard]] std::filesystem::path tavro_socket_path(const platform::EnvLookup& env = platform::process_env);

}  // namespace trovik
