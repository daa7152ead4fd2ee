/*
 * Helpers for raw file work over POSIX calls: a directory tree made level by level with owner-only
 * mode, a write loop that reports how far it got, and errno turned into readable text.
 */
#include "src/base/file_io.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace trovik {

std::string os_error_text(int errnum) {
  return fmt::format("{} (os error {})", std::system_category().message(errnum), errnum);
}

std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
  // An empty path succeeds and creates nothing.
  if (dir.empty()) return {};
  // Walk down from the top so that each missing level is made by us, with our mode.
  std::filesystem::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    // Root and dot parts name directories that already exist, so they are not created.
    if (part == prefix.root_name() || part == prefix.root_directory() || part == "." || part == "..") continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    const int err = errno;
    struct stat st {};
    // A level that already exists as a directory counts as made.
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // If something exists at that level but is not a directory, the error is reported as ENOTDIR.
    return std::unexpected(os_error_text(err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

std::expected<void, WriteFailure> write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(WriteFailure{done, os_error_text(errno)});
    }
    // A write of zero bytes is treated as EIO so that the loop cannot spin forever; done tells how
    // many bytes got through before the failure.
    if (n == 0) return std::unexpected(WriteFailure{done, os_error_text(EIO)});
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace trovik
