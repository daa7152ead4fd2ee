/*
 * Closes and counts file descriptors: UniqueFd's reset and close_checked let go of the held
 * descriptor, and two free functions report the limit and the number open.
 */
#include "src/platform/fd.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace trovik::platform {

void UniqueFd::reset(int fd) {
  // Resetting to the descriptor already held keeps it open instead of closing what is about to be
  // owned.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);  // EINTR on close still frees the descriptor on Linux
  fd_ = fd;
}

int UniqueFd::close_checked() {
  if (fd_ < 0) return 0;
  // Released first, so the object holds -1 even when close fails.
  const int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

std::size_t descriptor_limit() {
  rlimit limit{};
  // A failing getrlimit counts as no limit.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t descriptors_open() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  std::size_t entries = 0;
  while (::readdir(dir) != nullptr) ++entries;
  ::closedir(dir);
  // ".", ".." and the folder's own descriptor.
  return entries > 3 ? entries - 3 : 0;
}

}  // namespace trovik::platform
