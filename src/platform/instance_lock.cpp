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

std::unexpected<InstanceLockFailure> unusable(const std::filesystem::path& folder, std::string_view why) {
  return std::unexpected(InstanceLockFailure{
      LockRefusal::unusable, std::nullopt, fmt::format("{} in {} {}", kInstanceLockFile, folder.string(), why)});
}

constexpr std::string_view kNotRegular = "is not a regular file: remove it";

std::unexpected<InstanceLockFailure> cannot_be_opened(const std::filesystem::path& folder, int errnum) {
  return unusable(folder, fmt::format("cannot be opened: {}: remove it", os_error_text(errnum)));
}

// A file we may not write is still locked, for reading.
bool write_refused(int errnum) { return errnum == EACCES || errnum == EPERM || errnum == EROFS || errnum == ETXTBSY; }

// Never follows a link; a FIFO or a device opens at once rather than waiting
// for its other end, and never becomes our terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

enum class Access : std::uint8_t { read_write, read_only };

struct OpenLockFile {
  UniqueFd fd;
  Access access = Access::read_write;
};

// An open that failed on something odd at the path, which another process
// removed before it was looked at, finds the path free when it tries again.
// Where nothing can be made (a read-only folder) every open fails with
// nothing there, so the tries are few.
constexpr int kOpenTries = 3;

// The lock file, made when missing. One we may not write is opened for
// reading; anything else at its path is named with what to do about it.
std::expected<OpenLockFile, InstanceLockFailure> open_lock_file(
    const std::filesystem::path& folder, const std::function<void(const std::filesystem::path&)>& between) {
  const std::filesystem::path path = folder / kInstanceLockFile;
  struct stat st {};
  for (int tried = 1;; ++tried) {
    // No O_TRUNC: a refused taker must leave the holder's id in place.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0600));
    if (fd) return OpenLockFile{std::move(fd), Access::read_write};
    const int open_error = errno;
    if (between) between(path);
    if (::lstat(path.c_str(), &st) == 0) break;
    // Nothing there, and nothing can be made there.
    if (errno != ENOENT || tried == kOpenTries) return failed(open_error, path);
  }
  if (S_ISLNK(st.st_mode)) return unusable(folder, "is a symbolic link: remove it");
  if (S_ISDIR(st.st_mode)) return unusable(folder, "is a directory: remove it");
  if (!S_ISREG(st.st_mode)) return unusable(folder, kNotRegular);
  // The failed open may have met something else that a file replaced since:
  // the holder's id goes into that one as into any other.
  UniqueFd writing(::open(path.c_str(), O_RDWR | kOpenFlags));
  if (writing) return OpenLockFile{std::move(writing), Access::read_write};
  if (!write_refused(errno)) return cannot_be_opened(folder, errno);
  UniqueFd reading(::open(path.c_str(), O_RDONLY | kOpenFlags));
  if (reading) return OpenLockFile{std::move(reading), Access::read_only};
  if (errno == EACCES && st.st_uid != ::geteuid()) {
    return unusable(folder, "belongs to another user and cannot be read: remove it");
  }
  return cannot_be_opened(folder, errno);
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
  auto opened = open_lock_file(folder, between_);
  if (!opened) return std::unexpected(std::move(opened.error()));
  UniqueFd& fd = opened->fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return cannot_be_opened(folder, errno);
  // What the path held may have changed since it was looked at.
  if (!S_ISREG(st.st_mode)) return unusable(folder, kNotRegular);
  for (const UniqueFd& mine : held_) {
    struct stat held {};
    if (::fstat(mine.get(), &held) == 0 && held.st_dev == st.st_dev && held.st_ino == st.st_ino) return {};
  }
  int rc;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno != EWOULDBLOCK) {
      return unusable(folder,
                      fmt::format("cannot be locked: {}: keep the folder on a local disk", os_error_text(errno)));
    }
    // A file we could only read, the holder likely could not write either:
    // the id in it may be an earlier run's.
    const std::optional<int> holder =
        opened->access == Access::read_write ? read_holder(fd.get()) : std::nullopt;
    return std::unexpected(InstanceLockFailure{LockRefusal::held, holder, {}});
  }
  // Its other names are judged only once it is ours: a running holder's file
  // that gained one (a backup made with cp -al) is named as held above. The
  // holder's id would be written over the other name's content, so the lock
  // goes at once; unlocked rather than only closed, in case a program being
  // started meanwhile holds a copy of the descriptor until its exec.
  if (st.st_nlink > 1) {
    (void)::flock(fd.get(), LOCK_UN);
    return unusable(folder, "has another name too (a hard link): remove it");
  }
  if (opened->access == Access::read_write) write_holder(fd.get());
  held_.push_back(std::move(fd));
  return {};
}

}  // namespace trovik::platform
