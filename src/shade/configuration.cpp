/*
 * Adopts loaded settings, queues their load notes and records whether each kind of settings may be
 * saved. Saves happen only when allowed, and the first save failure is queued as a note. The bar
 * later takes all queued notes at once as one line.
 */
#include "src/shade/configuration.h"

#include <fmt/format.h>

#include <expected>

namespace trovik {

namespace {

// Only the first failure is told; later failures stay silent even with another reason.
void saved(SettingsTroubles& troubles, const std::expected<void, std::string>& result) {
  if (result || troubles.save_failure_told) return;
  troubles.save_failure_told = true;
  troubles.untold.push_back(fmt::format("settings could not be saved: {}", result.error()));
}

template <class Settings>
Settings take(SettingsTroubles& troubles, Saves& saves, LoadedSettings<Settings> loaded) {
  if (loaded.note) troubles.untold.push_back(std::move(*loaded.note));
  // The save permission comes from the load, so a file that loaded badly can keep saves off.
  saves = loaded.saves;
  return std::move(loaded.settings);
}

}  // namespace

void Configuration::adopt(LoadedSettings<ShadeSettings> loaded) {
  settings = take(troubles, troubles.shade_saves, std::move(loaded));
}

void Configuration::adopt(LoadedSettings<VoiceSettings> loaded) {
  voice = take(troubles, troubles.voice_saves, std::move(loaded));
}

void Configuration::save() {
  if (troubles.shade_saves == Saves::allowed) saved(troubles, save_shade_settings(settings));
}

void Configuration::save_voice() {
  if (troubles.voice_saves == Saves::allowed) saved(troubles, save_voice_settings(voice));
}

std::optional<std::string> take_settings_notes(SettingsTroubles& troubles) {
  if (troubles.untold.empty()) return std::nullopt;
  // Notes "a" and "b" become "a   ·   b"; taking them clears the queue, so each note is told once.
  std::string text = fmt::format("{}", fmt::join(troubles.untold, "   \u00b7   "));
  troubles.untold.clear();
  return text;
}

}  // namespace trovik
