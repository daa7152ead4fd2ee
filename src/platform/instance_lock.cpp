#include "src/platform/instance_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "src/platform/file_io.h"
#include "src/platform/io_error.h"

namespace trovik::platform {

namespace {

std::unexpected<InstanceLockFailure> failed(std::string_view error, const std::filesystem::path& path) {
  return std::unexpected(
      InstanceLockFailure{LockRefusal::failed, std::nullopt, fmt::format("{} ({})", error, path.string())});
}

std::unexpected<InstanceLockFailure> failed(int errnum, const std::filesystem::path& path) {
  return failed(os_error_text(errnum), path);
}

// The id at the start of the file; none while the holder has yet to write it.
std::optional<int> read_holder(int fd) {
  char text[32];
  const ssize_t n = ::pread(fd, text, sizeof text, 0);
  if (n <= 0) return std::nullopt;
  int pid = 0;
  const auto [end, ec] = std::from_chars(text, text + n, pid);
  if (ec != std::errc() || end == text || pid <= 0) return std::nullopt;
  return pid;
}

// Over what an earlier holder left (the descriptor is fresh, at offset 0),
// then cut to length: a reader never finds the file empty once it was written.
void write_holder(int fd) {
  const std::string text = fmt::format("{}\n", ::getpid());
  if (write_all(fd, text)) {
    // A failed cut leaves the tail of a longer id after the line end, which a
    // reader does not read.
    [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(text.size()));
  }
}

}  // namespace

std::expected<void, InstanceLockFailure> InstanceLocks::lock(const std::filesystem::path& folder) {
  if (auto made = create_private_dirs(folder); !made) return failed(made.error(), folder);
  const std::filesystem::path path = folder / kInstanceLockFile;
  // No O_TRUNC: a refused taker must leave the holder's id in place.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return failed(errno, path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(errno, path);
  for (const UniqueFd& mine : held_) {
    struct stat held {};
    if (::fstat(mine.get(), &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino) return {};
  }
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno != EWOULDBLOCK) return failed(errno, path);
    return std::unexpected(InstanceLockFailure{LockRefusal::held, read_holder(fd.get()), {}});
  }
  write_holder(fd.get());
  held_.push_back(std::move(fd));
  return {};
}

}  // namespace trovik::platform
