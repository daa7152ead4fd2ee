/*
 * Wraps POSIX stat, opendir, open, read and pread for files that other programs write.
 * read_regular_file and ReadOnlyFile::open both open without blocking and judge the file's type
 * with fstat on the opened descriptor rather than on the path. ReadOnlyFile keeps its descriptor
 * in a UniqueFd. read_at retries interrupted reads and adds its counts to an optional
 * FileReadStats owned by the caller.
 */
#include "src/platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>

namespace trovik::platform {

std::chrono::nanoseconds file_mtime(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links; a failure gives 0 ns, the epoch itself.
  if (::stat(path.c_str(), &st) != 0) return std::chrono::nanoseconds{0};
  return std::chrono::seconds{st.st_mtim.tv_sec} + std::chrono::nanoseconds{st.st_mtim.tv_nsec};
}

bool is_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder) {
  // closedir runs on every return through the unique_ptr.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  std::vector<std::filesystem::path> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Each name is joined to the folder, in the order readdir gives.
    entries.push_back(folder / name);
  }
  return entries;
}

std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path,
                                                           std::size_t max_bytes) {
  const auto failed = [](FileReadFailure failure, IoError error) {
    return std::unexpected(FileReadError{failure, std::move(error)});
  };
  const auto system = [&](int errnum) { return failed(FileReadFailure::system, os_error(errnum)); };
  const auto too_large = [&] {
    return failed(FileReadFailure::too_large, {IoErrorKind::invalid_data, "larger than the limit"});
  };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return system(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system(errno);
  // A folder is reported as the system's EISDIR error, not as not_regular.
  if (S_ISDIR(st.st_mode)) return system(EISDIR);
  if (!S_ISREG(st.st_mode)) return failed(FileReadFailure::not_regular, {IoErrorKind::invalid_input, "not a regular file"});
  // A file already over the cap is refused before any byte is read.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  // Up to one byte past the cap: the file may have grown since it was measured.
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[64 * 1024];
  while (data.size() <= max_bytes) {
    // Example: with a max of 10 and 8 bytes read, want is min(65536, 3) = 3, so at most 11 bytes
    // are read, enough to see growth past the cap.
    const std::size_t want = std::min(sizeof chunk, max_bytes + 1 - data.size());
    const ssize_t n = ::read(fd.get(), chunk, want);
    if (n < 0) {
      // An interrupted read is retried.
      if (errno == EINTR) continue;
      return system(errno);
    }
    // A read of 0 is the end of the file.
    if (n == 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  if (data.size() > max_bytes) return too_large();
  return data;
}

std::expected<ReadOnlyFile, std::string> ReadOnlyFile::open(const std::filesystem::path& path,
                                                            FileReadStats* stats) {
  // Non-blocking so that a FIFO put in the file's place cannot hang the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::unexpected(path.string() + ": " + std::strerror(errno));
  // The open is counted as soon as it succeeds, even if the file turns out not to be regular.
  if (stats) ++stats->opens;
  struct stat st {};
  const bool stated = ::fstat(fd.get(), &st) == 0;
  // The descriptor moves into the file before the checks, so a refused file still closes it on
  // return.
  ReadOnlyFile file(std::move(fd), stats);
  if (!stated) return std::unexpected(path.string() + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(path.string() + ": not a regular file");
  return file;
}

std::expected<std::uint64_t, std::string> ReadOnlyFile::length() const {
  struct stat st {};
  // Asks fstat on each call, so the length follows a file that grows.
  if (::fstat(fd_.get(), &st) != 0) return std::unexpected(std::string("fstat: ") + std::strerror(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::size_t, std::string> ReadOnlyFile::read_at(std::uint64_t offset, std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::pread(fd_.get(), buffer.data() + done, buffer.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("read: ") + std::strerror(errno));
    }
    if (stats_) {
      ++stats_->reads;
      stats_->bytes_read += static_cast<std::uint64_t>(n);
    }
    // End of file: fewer than buffer.size() bytes come back, and 0 when the offset is at or past
    // the end.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace trovik::platform
