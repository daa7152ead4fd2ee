#pragma once
// The application's side of voice: the voice controller's state, the
// announcements of agents that newly need the user, and the two per-frame
// steps that drive them.

#include <optional>
#include <string>
#include <vector>

#include "core/voice/announce.h"
#include "src/base/seeded_hash.h"
#include "src/voice/voice_state.h"

namespace trovik {

struct ShadeApp;
class UiHost;

struct VoicePart {
  VoiceState state;
  std::vector<PendingAnnouncement> announcements;
  SeededSet announced;                      // the panes blocked at the end of the last frame
  std::optional<std::string> pending_note;  // left by the voice menu, shown by the next voice step
};

// Notes the agents that became blocked and reads aloud the ones that are due
// (when read-aloud is on; they are consumed either way).
void announce_step(ShadeApp& app, double now);

// The controller's frame, then its events handled.
void voice_step(ShadeApp& app, UiHost& host, double now);

// Notes become the bar's note; a heard command is logged, carried out on the
// herd and shown as a note that quotes what was said.
void handle_voice_events(ShadeApp& app, const std::vector<VoiceEvent>& events, double now);

}  // namespace trovik
