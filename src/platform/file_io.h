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

// Creates the folder as create_private_dirs does, then refuses it unless it
// is ours, nobody else may write into it, it is no link, and no other user
// may change where its path leads (see ssh's StrictModes): a file we leave
// there for another program to run must stay the one we wrote.
[[nodiscard]] std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& dir);

// Writes the bytes to a unique temporary file beside the target (mode `mode`),
// syncs it to disk and renames it over the target (a link there is replaced,
// not followed); missing folders are created with mode 0700. On failure the target is untouched and the
// temporary file is removed. Saves into one folder take turns, and each first
// removes the temporary files that killed saves of the same target left.
// The error reads "{} ({})" with the system's message and the path.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                                 std::string_view bytes, unsigned mode = 0600);

// Creates `path` new for writing with `mode` (close-on-exec): an existing
// file, or a link in its place even to a missing file, is refused (EEXIST).
[[nodiscard]] std::expected<UniqueFd, IoError> create_new_file(const std::filesystem::path& path, unsigned mode);

// Renames `from` to `to` only while nothing is at `to` (else already_exists).
// A folder moves whole and a link as the link itself, never what it points to.
[[nodiscard]] std::expected<void, IoError> rename_no_replace(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

// Keeps what is at `path` under the first free name of "{path}{suffix}",
// "{path}{suffix}.1", ".2" and so on, `names` names in all: an earlier copy
// is never replaced. Gives the name taken; the error reads "{} ({})" with the
// system's message and the name tried, or says that every name is taken.
[[nodiscard]] std::expected<std::filesystem::path, std::string> move_to_free_name(const std::filesystem::path& path,
                                                                                  std::string_view suffix, int names);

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
