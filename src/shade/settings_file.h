#pragma once
// Reading and writing the small JSON settings files. Reading is lenient and
// never fails; writing replaces the file whole, so that a crash, a full disk
// or two programs saving at once never leave a partial file behind.

#include "core/base/json.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trovik {

// Settings files are a few hundred bytes; anything past this is not ours.
inline constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// The file's one JSON document, or nothing when it is missing, not a regular
// file, unreadable, larger than kMaxSettingsBytes, not valid UTF-8 or not JSON.
[[nodiscard]] std::optional<Json> read_settings_document(const std::filesystem::path& path);

// What a settings file holds: settings (a JSON object), nothing (no file), or
// something that gives no settings, with the reason: a broken or unreadable
// file, or a folder, FIFO or other entry in the file's place. A FIFO is never
// waited on and a folder never looked into.
struct SettingsFile {
  enum class State { absent, settings, unreadable };
  State state = State::absent;
  std::optional<Json> doc;  // the object, in state `settings`
  std::string problem;      // why it gives no settings, in state `unreadable`
};
[[nodiscard]] SettingsFile read_settings_file(const std::filesystem::path& path);

// How many copies of one settings file are kept aside at most.
inline constexpr int kKeptCopies = 100;

// Moves a settings file (or what stands in its place) beside it under a name
// of its own: "<name>.unreadable", else "<name>.unreadable.1", ".2" and so on.
// An older copy is never replaced. Returns the new path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path);

// The atomic write of src/platform/file_io.h: a unique temporary file beside
// the target (mode 0600), synced and renamed over it; folders made with mode
// 0700; saves into one folder take turns and clear what killed saves left.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                                 std::string_view bytes);
// The settings files' write: write_file_atomic of the JSON text.
[[nodiscard]] std::expected<void, std::string> write_json_atomic(const std::filesystem::path& target,
                                                                 std::string_view text);

}  // namespace trovik
