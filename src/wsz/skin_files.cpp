/*
 * Reads a classic skin from disk into a SkinFile. read_wsz_file loads the bytes under the size cap
 * and turns each platform read failure into a SkinFileError. read_skin_file chains it with
 * read_skin_archive, read_skin_images and analyse_skin, stops at the first step that fails and
 * passes that step's message on as plain text. list_skins filters a folder listing through
 * has_wsz_extension, while skin_name and skin_file_name give the stem and the full name as UTF-8.
 */
#include "src/wsz/skin_files.h"

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "src/platform/file.h"
#include "src/wsz/skin_archive.h"

namespace trovik {
std::string SkinFileError::text() const { return fmt::format("{}: {}", path.string(), reason); }

std::expected<std::string, SkinFileError> read_wsz_file(const std::filesystem::path& path) {
  // Without blocking, and only a regular file: a FIFO named as a skin would
  // otherwise hold the main thread for ever.
  auto data = platform::read_regular_file(path, kMaxSkinFileBytes);
  if (data) return std::move(*data);
  // The cap and the non-regular case get their own wording; a system failure falls out of the
  // switch and reports the platform's own error text.
  switch (data.error().failure) {
    case platform::FileReadFailure::too_large:
      return std::unexpected(SkinFileError{path, "larger than 64 MiB, too big for a skin file"});
    case platform::FileReadFailure::not_regular:
      return std::unexpected(SkinFileError{path, "not a regular file"});
    case platform::FileReadFailure::system:
      break;
  }
  return std::unexpected(SkinFileError{path, data.error().error.text});
}

bool has_wsz_extension(const std::string& file_name) { return has_extension(file_name, "wsz"); }

std::vector<std::filesystem::path> list_skins(const std::filesystem::path& folder) {
  // Every entry the listing gives is looked at: no entry can end the walk.
  std::vector<std::filesystem::path> skins;
  // A folder that cannot be listed becomes an empty vector through value_or, so the caller gets no
  // skins rather than an error.
  for (std::filesystem::path& entry : platform::folder_entries(folder).value_or(std::vector<std::filesystem::path>{})) {
    if (has_wsz_extension(entry.filename().string())) skins.push_back(std::move(entry));
  }
  return skins;
}

std::string skin_name(const std::filesystem::path& path) {
  if (!path.has_filename()) return "skin";
  return to_lossy_utf8(path.stem().string());
}

std::string skin_file_name(const std::filesystem::path& path) { return to_lossy_utf8(path.filename().string()); }

std::expected<SkinFile, std::string> read_skin_file(const std::filesystem::path& path) {
  const auto bytes = read_wsz_file(path);
  if (!bytes) return std::unexpected(bytes.error().text());
  const auto members = read_skin_archive(*bytes);
  if (!members) return std::unexpected(members.error());
  auto images = read_skin_images(skin_name(path), *members);
  if (!images) return std::unexpected(std::move(images.error()));
  SkinFile skin{skin_file_name(path), std::move(*images), {}};
  // analyse_skin reads the images already moved into skin, so the analysis is filled in after
  // construction.
  skin.analysis = analyse_skin(skin.images);
  return skin;
}

}  // namespace trovik
