#include "src/shade/settings_file.h"

#include "core/base/utf8.h"
#include "src/platform/file.h"
#include "src/platform/file_io.h"

namespace trovik {

std::optional<Json> read_settings_document(const std::filesystem::path& path) {
  auto text = platform::read_regular_file(path, kMaxSettingsBytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return parse_json(*text);
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  return platform::write_file_atomic(target, bytes);
}

std::expected<void, std::string> write_json_atomic(const std::filesystem::path& target, std::string_view text) {
  return write_file_atomic(target, text);
}

}  // namespace trovik
