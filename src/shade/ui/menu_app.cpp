#include "src/shade/ui/menu_app.h"

#include <string>

#include "core/base/text.h"
#include "src/base/dev_log.h"
#include "src/platform/paths.h"
#include "src/shade/remote.h"
#include "src/voice/speech.h"
#include "src/voice/voice_state.h"

namespace trovik {

namespace {

constexpr std::string_view kNoSystemVoice = "no system voice found (say, spd-say, espeak-ng); nothing will be read";

std::vector<OfferedModel> offered_models() {
  std::vector<OfferedModel> models;
  for (const SpeechModel& m : kSpeechModels) {
    if (m.offered) models.push_back({std::string(m.name), m.mb, model_url(kModelBaseUrl, m), std::string(m.sha256)});
  }
  return models;
}

std::optional<ModelProgress> download_progress(const ShadeApp& app) {
  const std::optional<DownloadProgress> p = trovik::download_progress(app.voice.state);
  if (!p) return std::nullopt;
  return ModelProgress{std::string(p->name), p->written, p->size, p->mb};
}

// `model` counts the offered rows, as offered_models lists them.
void start_download(ShadeApp& app, std::size_t model) {
  for (const SpeechModel& m : kSpeechModels) {
    if (!m.offered) continue;
    if (model-- == 0) return start_model_download(app.voice.state, m);
  }
}

void cancel_download(ShadeApp& app) { cancel_model_download(app.voice.state); }

}  // namespace

MenuFacts menu_facts(const ShadeApp& app, std::optional<MenuSection> open) {
  MenuFacts facts;
  if (app.look.skin) facts.skin_file = app.look.skin->file;
  facts.skin_setting = app.config.settings.skin;
  facts.zoom = app.config.settings.zoom;
  facts.phone_running = phone_address(app).has_value();
  facts.link_running = relay_pairing_link(app).has_value();
  facts.agents = app.herd.agents.size();
  facts.talk = app.config.voice.talk;
  facts.aloud = app.config.voice.aloud;
  facts.dev = dev_log_active();
  if (open == MenuSection::skin) facts.skins = sorted_skins(platform::config_dir() / "skins");
  if (open == MenuSection::voice) {
    facts.download = download_progress(app);
    facts.model = app.config.voice.model;
    facts.model_present = model_usable(facts.model);
    facts.models = offered_models();
  }
  return facts;
}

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
    case VoiceOp::cancel_download: cancel_download(app); return;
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
  if (!path) return;
  config.voice.model = std::move(*path);
  config.save_voice();
}

}  // namespace trovik
