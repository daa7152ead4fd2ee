#pragma once
// An I/O failure as a value: a kind, so that callers can tell a time-out or an
// end of stream from the rest, and the text that the user or the log sees.

#include <string>

namespace trovik::platform {

enum class IoErrorKind {
  other,
  timed_out,
  unexpected_eof,
  invalid_data,
  not_found,
  permission_denied,
  broken_pipe,
  connection_refused,
  // The input cannot be used at all (a socket path too long for an address).
  invalid_input,
  // A stop was requested while the operation waited.
  cancelled,
  // Something is already at the path the operation would make.
  already_exists,
};

struct IoError {
  IoErrorKind kind = IoErrorKind::other;
  std::string text;

  friend bool operator==(const IoError&, const IoError&) = default;
};

// The system's text for an errno value: "{} (os error {})" with the system's
// message and the number.
[[nodiscard]] std::string os_error_text(int errnum);

// The error of the operating system with number `errnum`, with that text.
[[nodiscard]] IoError os_error(int errnum);

// The kind that an errno value stands for.
[[nodiscard]] IoErrorKind io_error_kind(int errnum);

}  // namespace trovik::platform
