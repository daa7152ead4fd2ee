/*
 * feed first drops the bytes of an overlong line while skipping, then joins the pending text with
 * the first line of the chunk, splits the rest at each "\n", and gives everything after the last
 * "\n" to keep.
 */
#include "src/tail/lines.h"

namespace trovik {

void LineBuffer::feed(std::string_view bytes, std::vector<std::string_view>& lines, std::string& scratch) {
  lines.clear();
  if (skipping_) {
    const auto lf = bytes.find('\n');
    if (lf == std::string_view::npos) return;
    skipping_ = false;
    bytes.remove_prefix(lf + 1);
  }
  const auto last_lf = bytes.rfind('\n');
  if (last_lf == std::string_view::npos) {
    keep(bytes);
    return;
  }
  std::string_view complete = bytes.substr(0, last_lf + 1);
  const std::string_view rest = bytes.substr(last_lf + 1);

  if (!pending_.empty()) {
    const auto lf = complete.find('\n');
    const std::string_view head = complete.substr(0, lf);
    // A joined line longer than a parser accepts would yield nothing.
    if (pending_.size() + head.size() <= kMaxTranscriptLine) {
      // scratch takes over pending's storage so the joined line outlives the reset below.
      scratch = std::move(pending_);
      scratch.append(head);
      lines.push_back(scratch);
    }
    pending_ = std::string();
    complete.remove_prefix(lf + 1);
  }
  while (!complete.empty()) {
    const auto lf = complete.find('\n');
    // Empty lines are left out.
    if (lf > 0) lines.push_back(complete.substr(0, lf));
    complete.remove_prefix(lf + 1);
  }
  keep(rest);
}

void LineBuffer::clear() {
  pending_ = std::string();
  skipping_ = false;
}

void LineBuffer::keep(std::string_view rest) {
  // With >=, pending holds at most kMaxTranscriptLine bytes.
  if (pending_.size() + rest.size() >= kMaxPending) {
    pending_ = std::string();
    skipping_ = true;
    return;
  }
  pending_.append(rest);
}

}  // namespace trovik
