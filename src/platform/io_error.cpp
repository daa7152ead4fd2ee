/*
 * Turns errno values into IoError values: the text joins the system's message with the number, and
 * the kind sorts a few errno values into the categories callers test, with everything else as
 * other.
 */
#include "src/platform/io_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace trovik::platform {

std::string os_error_text(int errnum) {
  // ENOENT, for example, reads "No such file or directory (os error 2)" on Linux.
  return fmt::format("{} (os error {})", std::system_category().message(errnum), errnum);
}

IoErrorKind io_error_kind(int errnum) {
  switch (errnum) {
    case ETIMEDOUT:
    // EAGAIN counts as a time-out because a socket's send timeout reports it, as the bounded
    // connect wait does.
    case EAGAIN:
      return IoErrorKind::timed_out;
    case ENOENT:
      return IoErrorKind::not_found;
    case EACCES:
    case EPERM:
      return IoErrorKind::permission_denied;
    case EPIPE:
      return IoErrorKind::broken_pipe;
    case ECONNREFUSED:
      return IoErrorKind::connection_refused;
    case EEXIST:
      return IoErrorKind::already_exists;
    default:
      return IoErrorKind::other;
  }
}

IoError os_error(int errnum) { return {io_error_kind(errnum), os_error_text(errnum)}; }

}  // namespace trovik::platform
