#pragma once
// Reading files that outside programs write: metadata, folder listings, and
// reading a regular file from a position. Reads can be counted, so that the
// tail thread can show that an idle pass touches metadata only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/fd.h"
#include "src/platform/io_error.h"

namespace trovik::platform {

struct FileReadStats {
  std::uint64_t opens = 0;
  std::uint64_t reads = 0;  // read calls that moved file content
  std::uint64_t bytes_read = 0;
};

// Last-modification time since the Unix epoch, following links; the epoch
// itself when the time cannot be read.
[[nodiscard]] std::chrono::nanoseconds file_mtime(const std::filesystem::path& path);

// The entry exists and, after following links, is a regular file / a folder.
[[nodiscard]] bool is_file(const std::filesystem::path& path);
[[nodiscard]] bool is_folder(const std::filesystem::path& path);

// A folder's entries (without "." and "..") in the order the file system
// lists them; none when the folder cannot be opened.
[[nodiscard]] std::optional<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder);

// Why a whole-file read was refused.
enum class FileReadFailure {
  system,       // the system's error: missing, unreadable, a folder
  not_regular,  // a FIFO, a device, a socket
  too_large,    // more than the cap, when measured or while read
};
struct FileReadError {
  FileReadFailure failure = FileReadFailure::system;
  IoError error;
};

// The whole content of a regular file of at most `max_bytes`. Opened without
// blocking and checked on the open descriptor, so that a FIFO in the file's
// place can never hold the caller; a file that grows past the cap while it
// is read is refused too.
[[nodiscard]] std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                                         std::size_t max_bytes);

// An open regular file. Opening refuses anything else (a FIFO, a device, a
// folder), checked on the open descriptor so that a swap after a check cannot
// make a read block or run forever.
class ReadOnlyFile {
 public:
  [[nodiscard]] static std::expected<ReadOnlyFile, std::string> open(const std::filesystem::path& path,
                                                                     FileReadStats* stats = nullptr);

  [[nodiscard]] std::expected<std::uint64_t, std::string> length() const;
  // Fills `buffer` from `offset` on; fewer bytes only at the end of the file.
  [[nodiscard]] std::expected<std::size_t, std::string> read_at(std::uint64_t offset, std::span<char> buffer);

 private:
  ReadOnlyFile(UniqueFd fd, FileReadStats* stats) : fd_(std::move(fd)), stats_(stats) {}
  UniqueFd fd_;
  FileReadStats* stats_ = nullptr;
};

}  // namespace trovik::platform
