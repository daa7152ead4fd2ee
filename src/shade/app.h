#pragma once
// The application object: the one value the window shell owns (through the
// adapter in src/shade/ui) and calls once a frame for its logic and its
// drawing. It is a thin owner of a few parts, each with its own header, state
// and steps; `shade_logic` calls their steps in order.

#include <memory>
#include <string>
#include <vector>

#include "core/herd/herd.h"
#include "src/shade/answers.h"
#include "src/shade/configuration.h"
#include "src/shade/herd_feed.h"
#include "src/shade/look.h"
#include "src/shade/notes.h"
#include "src/shade/remote.h"
#include "src/shade/starts.h"
#include "src/shade/ui_host.h"
#include "src/shade/view.h"
#include "src/shade/voice_step.h"

namespace trovik {

// Progress of "--shot": requested once the window has settled, done once saved.
struct ShotProgress {
  bool requested = false;
  bool done = false;
};

struct ShadeApp {
  Configuration config;  // settings, options, voice settings
  Herd herd;             // the model every part reads
  HerdFeed feed;         // what keeps the herd current: demo, setting up or live
  Notes notes;           // the bar's note deadline and the note for phones
  Answers answers;       // answers in their undo window and the ones refused
  Starts starts;         // agent starts and the armed close
  Look look;             // palette and classic skin
  View view;             // what the window shows, as logic and drawing share it
  Remote remote;         // the phone server and the relay link
  VoicePart voice;       // hold-V recording, transcription, announcements
  ShotProgress shot;

  ShadeApp() = default;
  ShadeApp(const ShadeApp&) = delete;
  ShadeApp& operator=(const ShadeApp&) = delete;
};

// Builds the application object once the window exists, from the settings
// that start-up read (and what it found wrong with shade.json). Start-up's
// other troubles, told on the bar with the settings' in the first frame, come
// first.
[[nodiscard]] std::unique_ptr<ShadeApp> make_shade_app(UiHost& host, LaunchOptions options,
                                                       LoadedSettings<ShadeSettings> settings,
                                                       std::vector<std::string> start_notes = {});

// One frame's logic on any host (the shell's, or a test's).
void shade_logic(ShadeApp& app, UiHost& host);

// The bar's note for six seconds, logged as "note".
void note(ShadeApp& app, std::string_view text, double now);

}  // namespace trovik
