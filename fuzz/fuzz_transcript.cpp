// libFuzzer target for transcript lines: each line of the input is read as a
// Claude Code line and as a Codex line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/text.h"
#include "core/transcript/transcript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    for (const bool codex : {false, true}) {
      for (const trovik::Turn& turn : trovik::parse_transcript_line(line, codex)) {
        // Every turn is trimmed, never empty and cut at 4000 characters.
        if (turn.text.empty() || trovik::trim(turn.text).size() != turn.text.size()) __builtin_trap();
        if (trovik::char_count(turn.text) > trovik::kMaxTurnChars + 1) __builtin_trap();
      }
    }
    (void)trovik::codex_session_cwd(line);
  }
  return 0;
}
