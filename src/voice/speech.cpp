#include "src/voice/speech.h"

#include "core/voice/announce.h"
#include "src/platform/process.h"

namespace trovik {

std::vector<std::vector<std::string>> speech_command(const std::string& text) {
  // The cleaned text never begins with "-", so no synthesizer takes it for
  // an option.
  return {{"espeak-ng", text}, {"spd-say", text}, {"say", text}};
}

bool speak(std::string_view text) {
  const std::string cleaned = speech_text(text);
  if (cleaned.empty()) return false;
  for (const std::vector<std::string>& argv : speech_command(cleaned)) {
    // The child is reaped by the platform layer; nothing here waits for it.
    if (platform::spawn_detached(argv, platform::ChildOutput::nothing)) return true;
  }
  return false;
}

}  // namespace trovik
