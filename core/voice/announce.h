#pragma once
// Reading aloud that an agent needs the user: when to say it (once the
// agent's screen has been read again, or after two seconds) and the text in
// the form a speech synthesizer gets.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/herd/herd.h"

namespace trovik {

struct PendingAnnouncement {
  std::string pane;
  double noted_at = 0;         // frame time when the agent was seen blocked
  std::uint64_t revision = 0;  // its screen revision then

  bool operator==(const PendingAnnouncement&) const = default;
};

// Whether to keep the entry for a later frame; appends "{} needs you: {}" to
// `spoken` when the entry is due.
[[nodiscard]] bool announce_needs_you(const Herd& herd, double now, std::vector<std::string>& spoken,
                                      const PendingAnnouncement& entry);

// Letters, digits and plain punctuation only, white space collapsed, no
// leading hyphens, at most 240 characters.
[[nodiscard]] std::string speech_text(std::string_view text);

inline constexpr std::size_t kSpeechChars = 240;

}  // namespace trovik
