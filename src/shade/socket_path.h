#pragma once
// Where the multiplexer's socket lies: TAVRO_SOCKET_PATH, else the tavro
// configuration folder (per session when TAVRO_SESSION is set).

#include <filesystem>

#include "src/base/env.h"

namespace trovik {

[[nodiscard]] std::filesystem::path tavro_socket_path(const EnvLookup& env = process_env);

}  // namespace trovik
