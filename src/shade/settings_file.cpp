#include "src/shade/settings_file.h"

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "src/platform/file.h"
#include "src/platform/file_io.h"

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
    if (failed.failure == platform::FileReadFailure::too_large) {
      return unreadable(fmt::format("larger than {} bytes", kMaxSettingsBytes));
    }
    // Only a regular file can have been a settings file worth keeping.
    std::error_code ec;
    if (failed.failure == platform::FileReadFailure::system && std::filesystem::is_regular_file(path, ec)) {
      return unreadable(failed.error.text);
    }
    return {};
  }
  if (!is_valid_utf8(*text)) return unreadable("not UTF-8 text");
  std::optional<Json> doc = parse_json(*text);
  if (!doc) return unreadable("not JSON");
  if (!doc->is_object()) return unreadable("not a JSON object");
  return {SettingsFile::State::settings, std::move(doc), ""};
}

std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path) {
  std::filesystem::path aside = path;
  aside += ".unreadable";
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (ec) return std::unexpected(fmt::format("{} ({})", ec.message(), aside.string()));
  return aside;
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return platform::write_file_atomic(target, bytes);
}

std::expected<void, std::string> write_json_atomic(const std::filesystem::path& target, std::string_view text) {
  return write_file_atomic(target, text);
}

}  // namespace trovik
