/*
 * Builds the ordered folder list for the multiplexer's executable and returns the first folder
 * that holds a non-folder entry with its name.
 */
#include "src/tavro/find.h"

#include "src/platform/process.h"

#include <system_error>

namespace trovik {

std::vector<std::filesystem::path> tavro_exe_folders() {
  std::vector<std::filesystem::path> folders = platform::path_folders();
  // PATH entries come first, so a tavro found on PATH wins over the install folders.
  if (auto dir = platform::env_nonempty("TAVRO_INSTALL_DIR")) folders.emplace_back(*dir);
  if (auto local = platform::env_nonempty("LOCALAPPDATA"))
    folders.push_back(std::filesystem::path(*local) / "Programs" / "Tavro" / "bin");
  return folders;
}

std::optional<std::filesystem::path> find_tavro_exe() {
  for (const auto& folder : tavro_exe_folders()) {
    auto candidate = folder / kTavroExeName;
    std::error_code ec;
    const auto status = std::filesystem::status(candidate, ec);  // follows links
    // A missing target, including a broken link, fails exists; a status error skips the folder
    // instead of ending the search.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status)) return candidate;
  }
  return std::nullopt;
}

}  // namespace trovik
