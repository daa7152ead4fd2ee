#include "src/platform/io_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace trovik::platform {

IoErrorKind io_error_kind(int errnum) {
  switch (errnum) {
    case ETIMEDOUT:
    case EAGAIN:
      return IoErrorKind::timed_out;
    case ENOENT:
      return IoErrorKind::not_found;
    case EACCES:
    case EPERM:
      return IoErrorKind::permission_denied;
    case EPIPE:
      return IoErrorKind::broken_pipe;
    default:
      return IoErrorKind::other;
  }
}

IoError os_error(int errnum) {
  char buf[256];
  // The GNU strerror_r returns the message, which may or may not live in buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return {io_error_kind(errnum), fmt::format("{} (os error {})", msg, errnum)};
}

}  // namespace trovik::platform
