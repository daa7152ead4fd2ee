#pragma once
// Locating the multiplexer's executable, so that the bar can tell "not
// installed" from "not running" and start it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trovik {

// The executable's file name on this system.
inline constexpr const char* kTavroExeName = "tavro";

// The folders searched, in order: every PATH entry (an empty entry is the
// current folder), then TAVRO_INSTALL_DIR when set and not empty, then
// $LOCALAPPDATA/Programs/Tavro/bin when LOCALAPPDATA is set and not empty.
[[nodiscard]] std::vector<std::filesystem::path> tavro_exe_folders();

// The first folder/tavro that exists and is not a folder (links followed).
[[nodiscard]] std::optional<std::filesystem::path> find_tavro_exe();

}  // namespace trovik
