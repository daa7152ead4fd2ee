#include "src/platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace trovik::platform {

std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  // Walk down from the top so that each missing level is made by us, with our mode.
  std::filesystem::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (part == prefix.root_name() || part == prefix.root_directory() || part == "." || part == "..") continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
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
    if (n == 0) return std::unexpected(WriteFailure{done, os_error_text(EIO)});
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<AppendFile, IoError> open_append(const std::filesystem::path& path, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd) return std::unexpected(os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error(errno));
  return AppendFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace trovik::platform
