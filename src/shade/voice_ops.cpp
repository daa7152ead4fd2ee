/*
 * Carries out the voice menu's actions on the app's configuration and voice state, saving the
 * voice settings after each switch is flipped. A typed model path is stored only when it differs
 * from the configured one and is not blank.
 */
#include "src/shade/voice_ops.h"

#include <string>

#include "core/base/text.h"
#include "src/voice/speech.h"
#include "src/voice/voice_state.h"

namespace trovik {

namespace {

constexpr std::string_view kNoSystemVoice = "no system voice found (say, spd-say, espeak-ng); nothing will be read";

// The index counts offered models only. The post-decrement compares before it subtracts, so 1
// picks the second offered model, and an index past the last offered model starts nothing.
void start_download(ShadeApp& app, std::size_t model) {
  for (const SpeechModel& m : kSpeechModels) {
    if (!m.offered) continue;
    if (model-- == 0) return start_model_download(app.voice.state, m);
  }
}

}  // namespace

void run_voice_op(ShadeApp& app, VoiceOp op, std::size_t model) {
  VoiceSettings& voice = app.config.voice;
  switch (op) {
    case VoiceOp::none: return;
    case VoiceOp::flip_talk:
      voice.talk = !voice.talk;
      app.config.save_voice();
      return;
    case VoiceOp::flip_aloud:
      voice.aloud = !voice.aloud;
      app.config.save_voice();
      // Turning it on says so once; when nothing can speak, the next voice
      // step tells the user.
      if (voice.aloud && !speak("read aloud on")) app.voice.pending_note = std::string(kNoSystemVoice);
      return;
    case VoiceOp::start_download: start_download(app, model); return;
    case VoiceOp::cancel_download: cancel_model_download(app.voice.state); return;
  }
}

std::optional<std::filesystem::path> changed_model_path(const VoiceSettings& voice, std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  std::filesystem::path path{std::string(trimmed)};
  if (path == voice.model) return std::nullopt;
  return path;
}

void commit_model_path(Configuration& config, std::string_view text) {
  std::optional<std::filesystem::path> path = changed_model_path(config.voice, text);
  // An empty or unchanged path stores and saves nothing.
  if (!path) return;
  config.voice.model = std::move(*path);
  config.save_voice();
}

}  // namespace trovik
