#include "src/platform/fd.h"

#include <unistd.h>

#include <cerrno>

namespace trovik::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);  // EINTR on close still frees the descriptor on Linux
  fd_ = fd;
}

int UniqueFd::close_checked() {
  if (fd_ < 0) return 0;
  const int rc = ::close(release());
  return rc == 0 ? 0 : errno;
}

}  // namespace trovik::platform
