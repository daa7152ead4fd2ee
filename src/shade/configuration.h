#pragma once
// The configuration part: the stored settings, the command line's options and
// the voice settings, saving them, and what the bar still has to tell about
// the settings files.

#include <optional>
#include <string>
#include <vector>

#include "core/base/utf8.h"

#include "src/shade/launch_options.h"
#include "src/shade/settings.h"

namespace trovik {

// Troubles with the settings files. Each is told on the bar once: an
// unreadable file found at start, and the first save of the run that failed
// (later ones would only repeat it). Start-up's other troubles (a folder that
// could not be locked) wait here with them.
struct SettingsTroubles {
  std::vector<std::string> untold;  // notes for the next frame
  bool save_failure_told = false;
  Saves shade_saves = Saves::allowed;
  Saves voice_saves = Saves::allowed;
};

struct Configuration {
  ShadeSettings settings;
  LaunchOptions options;
  VoiceSettings voice;
  std::string model_text;  // the speech-model path as text, for the voice menu's field
  SettingsTroubles troubles;

  // The model field shows the model in use: called whenever the model
  // changes (read from voice.json, a download adopted), so that leaving the
  // field never writes an older path back.
  void show_model() { model_text = to_lossy_utf8(voice.model.native()); }

  // Take what start-up read, with its note and whether saves may go ahead.
  void adopt(LoadedSettings<ShadeSettings> loaded);
  void adopt(LoadedSettings<VoiceSettings> loaded);
  // Write shade.json / voice.json; a failure leaves the previous file whole.
  void save();
  void save_voice();
};

// The notes not yet told, joined into one; none when nothing waits.
[[nodiscard]] std::optional<std::string> take_settings_notes(SettingsTroubles& troubles);

}  // namespace trovik
