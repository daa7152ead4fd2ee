#pragma once
// The configuration part: the stored settings, the command line's options and
// the voice settings, and saving shade.json.

#include <string>

#include "core/base/utf8.h"

#include "src/shade/launch_options.h"
#include "src/shade/settings.h"

namespace trovik {

struct Configuration {
  ShadeSettings settings;
  LaunchOptions options;
  VoiceSettings voice;
  std::string model_text;  // the speech-model path as text, for the voice menu's field

  // The model field shows the model in use: called whenever the model
  // changes (read from voice.json, a download adopted), so that leaving the
  // field never writes an older path back.
  void show_model() { model_text = to_lossy_utf8(voice.model.native()); }

  // Writes shade.json; a failure leaves the previous file whole and is not reported.
  void save() const { save_shade_settings(settings); }
};

}  // namespace trovik
