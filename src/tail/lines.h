#pragma once
// Splits the bytes appended to a transcript into complete lines and keeps the
// unfinished last line for the next read. A line that grows past the longest
// line a parser accepts is dropped as soon as that is known, and the bytes up
// to its line feed are skipped, so a file that never writes "\n" cannot make
// the pending line grow without bound.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/transcript/transcript.h"

namespace trovik {

class LineBuffer {
 public:
  // The pending line never reaches this size: at this length it is dropped.
  static constexpr std::size_t kMaxPending = kMaxTranscriptLine + 1;

  // Puts the complete, non-empty lines that `bytes` finishes (without their
  // "\n") into `lines`, in order. The views point into `bytes` and `scratch`
  // and stay valid until either changes.
  void feed(std::string_view bytes, std::vector<std::string_view>& lines, std::string& scratch);
  void clear();

  [[nodiscard]] const std::string& pending() const { return pending_; }
  // Dropping the rest of an overlong line until its "\n".
  [[nodiscard]] bool skipping() const { return skipping_; }

 private:
  void keep(std::string_view rest);
  std::string pending_;
  bool skipping_ = false;
};

}  // namespace trovik
