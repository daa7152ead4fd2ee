#include "src/shade/settings_file.h"

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "src/platform/file.h"
#include "src/platform/file_io.h"
#include "src/platform/io_error.h"

namespace trovik {

std::optional<Json> read_settings_document(const std::filesystem::path& path) {
  return read_settings_file(path).doc;
}

SettingsFile read_settings_file(const std::filesystem::path& path) {
  const auto unreadable = [](std::string problem) {
    return SettingsFile{SettingsFile::State::unreadable, std::nullopt, std::move(problem)};
  };
  auto text = platform::read_regular_file(path, kMaxSettingsBytes);
  if (!text) {
    const platform::FileReadError& failed = text.error();
    switch (failed.failure) {
      case platform::FileReadFailure::too_large:
        return unreadable(fmt::format("larger than {} bytes", kMaxSettingsBytes));
      case platform::FileReadFailure::not_regular:
        return unreadable("not a regular file");
      case platform::FileReadFailure::system:
        break;
    }
    // Whatever stands in the file's place is in the way of every save, or
    // would be lost to one: it is kept aside like a broken file. Nothing
    // there (or no folder to hold it) is just no settings yet.
    std::error_code ec;
    const std::filesystem::file_status entry = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(entry)) return {};
    if (std::filesystem::is_directory(std::filesystem::status(path, ec))) return unreadable("a folder");
    return unreadable(failed.error.text);
  }
  if (!is_valid_utf8(*text)) return unreadable("not UTF-8 text");
  std::optional<Json> doc = parse_json(*text);
  if (!doc) return unreadable("not JSON");
  if (!doc->is_object()) return unreadable("not a JSON object");
  return {SettingsFile::State::settings, std::move(doc), ""};
}

std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path) {
  return platform::move_to_free_name(path, ".unreadable", kKeptCopies);
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return platform::write_file_atomic(target, bytes);
}

std::expected<void, std::string> write_json_atomic(const std::filesystem::path& target, std::string_view text) {
  return write_file_atomic(target, text);
}

}  // namespace trovik
