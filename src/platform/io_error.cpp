#include "src/platform/io_error.h"

#include "src/base/file_io.h"


#include <cerrno>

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
  return {io_error_kind(errnum), os_error_text(errnum)};
}

}  // namespace trovik::platform
