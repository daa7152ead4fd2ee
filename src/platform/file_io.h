#pragma once
// Small POSIX file helpers shared by the developer log and the settings files.
// Both hold secrets (the phone token, the relay key), so what we create is
// private to the user; folders that already exist are left as they are.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/platform/fd.h"
#include "src/platform/io_error.h"

namespace trovik::platform {

// Creates the folder and every missing ancestor, each new one with mode 0700.
// An existing folder is fine; an existing non-folder is an error.
[[nodiscard]] std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

// Writes all of `data`, repeating short and interrupted writes. On failure the
// error carries how many bytes did reach the file.
struct WriteFailure {
  std::size_t written = 0;
  std::string error;
};
[[nodiscard]] std::expected<void, WriteFailure> write_all(int fd, std::string_view data);

// Writes the bytes to a unique temporary file beside the target (mode 0600),
// syncs it to disk and renames it over the target; missing folders are
// created with mode 0700. On failure the target is untouched and the
// temporary file is removed. Saves into one folder take turns, and each first
// removes the temporary files that killed saves of the same target left.
// The error reads "{} ({})" with the system's message and the path.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                                 std::string_view bytes);

// Creates `path` new for writing with `mode` (close-on-exec): an existing
// file, or a link in its place even to a missing file, is refused (EEXIST).
[[nodiscard]] std::expected<UniqueFd, IoError> create_new_file(const std::filesystem::path& path, unsigned mode);

// Renames `from` (a file or a folder) to `to` unless something is there
// already, which is never replaced. The error reads "{} ({})" with the
// system's message and the path.
enum class RenameNew { renamed, taken };
[[nodiscard]] std::expected<RenameNew, std::string> rename_new(const std::filesystem::path& from,
                                                               const std::filesystem::path& to);

// Removes the file at `path`; a failure is not reported.
void remove_file(const std::filesystem::path& path);

// Flushes the file's data to the disk, closes `fd`, and renames `from` to
// `to`, replacing what is there: what a reader finds at `to` is then the
// whole file. A failure says which step failed; `from` is left to the caller.
enum class PlaceStep { sync, close, rename };
struct PlaceFailure {
  PlaceStep step = PlaceStep::sync;
  IoError error;
};
[[nodiscard]] std::expected<void, PlaceFailure> sync_close_rename(UniqueFd& fd, const std::filesystem::path& from,
                                                                  const std::filesystem::path& to);

// A file opened for appending, with the size it had when opened.
struct AppendFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};
// Opens `path` for appending (close-on-exec), created with `mode` when missing.
[[nodiscard]] std::expected<AppendFile, IoError> open_append(const std::filesystem::path& path, unsigned mode);

}  // namespace trovik::platform
