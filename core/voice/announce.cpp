/*
 * Turns a blocked agent's pending entry into a spoken "needs you" line once it is due, and reduces
 * any text to what a speech synthesizer is given; announce_needs_you runs the agent's question
 * through speech_text before speaking it.
 */
#include "core/voice/announce.h"

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "core/herd/screen.h"
#include "core/herd/texts.h"
#include "core/voice/heard_words.h"

namespace trovik {

bool announce_needs_you(const Herd& herd, double now, std::vector<std::string>& spoken,
                        const PendingAnnouncement& entry) {
  const Agent* agent = nullptr;
  for (const Agent& a : herd.agents) {
    if (a.pane_id == entry.pane) {
      agent = &a;
      break;
    }
  }
  // An agent no longer in the herd drops the entry without speaking.
  if (!agent) return false;
  // Kept while the screen has not been read again and under two seconds have passed, e.g. noted at
  // 10.0, now 11.5, same revision: kept.
  if (agent->screen_revision == entry.revision && now - entry.noted_at < 2.0) return true;
  const std::string question = speech_text(question_text(*agent).value_or(""));
  const std::string label = to_lower(agent_label(*agent));
  spoken.push_back(question.empty() ? fmt::format("{} needs you", label)
                                    : fmt::format("{} needs you: {}", label, question));
  return false;
}

std::string speech_text(std::string_view text) {
  static constexpr std::string_view kKept = " .,:;?!'\"-/()@#%&+=";
  std::string kept;
  kept.reserve(text.size());
  for (const Utf8At c : Utf8Chars(text)) {
    const bool keep = c.valid && (is_alphanumeric(c.cp) || (c.cp < 0x80 && kKept.find(static_cast<char>(c.cp)) !=
                                                                               std::string_view::npos));
    if (keep) {
      kept.append(text.substr(c.pos, c.len));
    } else {
      kept += ' ';
    }
  }
  std::string out = collapse_white_space(kept);
  // Leading hyphens and spaces are removed so speech does not start on punctuation, e.g. "-- ok"
  // becomes "ok".
  const std::size_t first = out.find_first_not_of("- ");
  out.erase(0, first == std::string::npos ? out.size() : first);
  return std::string(first_chars(out, kSpeechChars));
}

}  // namespace trovik
