/*
 * Gathers the plain facts the menu rows are built from, reading the application's look, settings,
 * phone and relay state, agent count and voice settings. The skins folder is listed only when the
 * skin section is open. The download progress, chosen model, its usability check and the offered
 * models are read only when the voice section is open.
 */
#include "src/shade/ui/menu_app.h"

#include <string>

#include "src/base/dev_log.h"
#include "src/platform/paths.h"
#include "src/shade/remote.h"
#include "src/voice/speech.h"
#include "src/voice/voice_state.h"

namespace trovik {

namespace {

// Copies each speech model marked offered into the menu's own type, in table order; the voice
// section's download rows use positions in this list as their model numbers.
std::vector<OfferedModel> offered_models() {
  std::vector<OfferedModel> models;
  for (const SpeechModel& m : kSpeechModels) {
    if (m.offered) models.push_back({std::string(m.name), m.mb, model_url(kModelBaseUrl, m), std::string(m.sha256)});
  }
  return models;
}

// Converts the voice state's download progress into the menu's type, copying the name into a
// string; empty when the voice state reports none.
std::optional<ModelProgress> download_progress(const ShadeApp& app) {
  const std::optional<DownloadProgress> p = trovik::download_progress(app.voice.state);
  if (!p) return std::nullopt;
  return ModelProgress{std::string(p->name), p->written, p->size, p->mb};
}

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

}  // namespace trovik
