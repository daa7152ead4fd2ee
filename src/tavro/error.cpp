/*
 * Formats a failed call as one line for tests and traces, for example a refused call with text x
 * and code E1 as "refused: x [code E1]".
 */
#include "src/tavro/error.h"

#include <ostream>

namespace trovik {

namespace {

const char* kind_name(TavroErrorKind kind) {
  switch (kind) {
    case TavroErrorKind::down:
      return "down";
    case TavroErrorKind::timed_out:
      return "timed out";
    case TavroErrorKind::refused:
      return "refused";
    case TavroErrorKind::bad_reply:
      return "bad reply";
    case TavroErrorKind::stopped:
      return "stopped";
  }
  // Reached only for a value outside the five named kinds.
  return "?";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const TavroError& error) {
  out << kind_name(error.kind) << ": " << error.text;
  if (!error.code.empty()) out << " [code " << error.code << "]";
  if (error.delivery == Delivery::maybe_sent) out << " [may have reached tavro]";
  return out;
}

}  // namespace trovik
