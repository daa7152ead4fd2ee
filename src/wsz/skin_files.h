#pragma once
// Skin files on disk: reading a .wsz whole (with a size cap), listing the
// skins folder, and the whole load short of the GUI textures.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "src/wsz/skin_analysis.h"
#include "src/wsz/skin_images.h"

namespace trovik {

// A .wsz larger than this is refused without being read whole; real skins
// are well under 1 MiB.
inline constexpr std::size_t kMaxSkinFileBytes = std::size_t{64} << 20;

// Why a skin file could not be read, apart from the file it names: a note
// that already names the file shows the reason alone.
struct SkinFileError {
  std::filesystem::path path;
  std::string reason;  // the system's error, "not a regular file", or the size cap

  // "{path}: {reason}".
  [[nodiscard]] std::string text() const;
};

// The file's bytes; the reason is the system's error when it cannot be read,
// and "larger than 64 MiB, too big for a skin file" past the cap.
[[nodiscard]] std::expected<std::string, SkinFileError> read_wsz_file(const std::filesystem::path& path);

// The entries of the skins folder whose extension is "wsz" in any ASCII case,
// as full paths, in the listing's own order; unreadable entries are skipped
// and a missing folder lists nothing.
[[nodiscard]] std::vector<std::filesystem::path> list_skins(const std::filesystem::path& folder);
// The extension rule of list_skins on a file name: ".wsz" alone has none.
[[nodiscard]] bool has_wsz_extension(const std::string& file_name);

// The skin's name: the file's stem as UTF-8 (invalid bytes replaced), "skin"
// when the path has no file name.
[[nodiscard]] std::string skin_name(const std::filesystem::path& path);
// The file name with its extension as UTF-8, as the skin setting stores it.
[[nodiscard]] std::string skin_file_name(const std::filesystem::path& path);

// A skin file read, checked, decoded and analysed: all a skin load does
// except uploading the textures and installing the result.
struct SkinFile {
  std::string file;
  SkinImages images;
  SkinAnalysis analysis;
};
[[nodiscard]] std::expected<SkinFile, std::string> read_skin_file(const std::filesystem::path& path);

}  // namespace trovik
