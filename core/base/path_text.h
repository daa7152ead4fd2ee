#pragma once
// A path as the user sees it: its bytes as UTF-8, each ill-formed part shown
// as U+FFFD.

#include <filesystem>
#include <string>

#include "core/base/utf8.h"

namespace trovik {

[[nodiscard]] inline std::string path_text(const std::filesystem::path& path) { return to_lossy_utf8(path.native()); }

}  // namespace trovik
