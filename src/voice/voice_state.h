#pragma once
// The voice controller: holding V records, letting go sends the take to the
// transcriber, and what comes back becomes a command on the herd as it was
// when V went down. One call a frame on the main thread (`voice_tick`); the
// microphone, the transcriber and a model download each run on a thread of
// their own and talk to it through channels. Nothing here blocks the frame:
// even the end of a recording is polled, with a time-out.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/herd/herd.h"
#include "core/voice/press.h"
#include "core/voice/voice_command.h"
#include "src/base/channel.h"
#include "src/base/wake.h"
#include "src/voice/microphone.h"
#include "src/voice/model_download.h"
#include "src/voice/transcriber.h"

namespace trovik {

struct VoiceEvent {
  struct Note {
    std::string text;
    bool operator==(const Note&) const = default;
  };
  struct Heard {
    std::string said;
    std::optional<std::string> seen;  // the addressed agent's ask when V went down
    VoiceCommand command;
    bool operator==(const Heard&) const = default;
  };

  std::variant<Note, Heard> value;

  bool operator==(const VoiceEvent&) const = default;
};

// What the frame's input says about the V key.
struct VoiceInput {
  bool window_focused = false;
  bool v_down = false;
  bool modifier_down = false;  // Alt, Ctrl, Shift or the logo key
  bool widget_focused = false;  // a text field is being typed into
};

// The thread bodies the controller starts; tests put their own in.
struct VoiceWorkers {
  std::function<void(Receiver<MicStop>, Sender<ListenResult>, MicLevel, WakeUi)> listener = run_listener;
  std::function<void(Receiver<TranscribeRequest>, Sender<TranscribeResult>, WakeUi)> transcriber = run_transcriber;
};

// One hold-V recording.
struct ListenSession {
  Sender<MicStop> stop;
  Receiver<ListenResult> audio;
  MicLevel level;
  double started = 0;
  std::thread thread;

  ListenSession() = default;
  ListenSession(ListenSession&&) = default;
  ListenSession& operator=(ListenSession&&) = delete;
  // Waits a little for a listener still running, then leaves it be.
  ~ListenSession();
};

// A recording told to stop, waiting for its take.
struct StoppingSession {
  ListenSession session;
  double stopped_at = 0;
};

struct TranscriberHandle {
  std::thread thread;  // first member: joined after the channel ends go
  Sender<TranscribeRequest> requests;
  Receiver<TranscribeResult> results;

  TranscriberHandle() = default;
  TranscriberHandle(TranscriberHandle&&) = default;
  TranscriberHandle& operator=(TranscriberHandle&&) = delete;
  ~TranscriberHandle();
};

struct VoiceState {
  std::optional<ListenSession> listening;
  std::optional<StoppingSession> stopping;
  std::optional<TranscriberHandle> transcriber;
  std::unique_ptr<ModelDownload> download;  // started by the settings menu
  std::optional<PressSnapshot> press;
  bool transcribing = false;
  bool v_held = false;

  WakeUi wake;  // handed to every thread, which wakes the GUI after it answers
  VoiceWorkers workers;
};

// How long a stopped recording may take to hand over its take before the
// controller gives up on it.
inline constexpr double kMicAnswerSecs = 5.0;
// A hold ends by itself after this long.
inline constexpr double kMaxHoldSecs = 30.0;

enum class Talk { off, on };
enum class ModelChange { none, adopted };

// One frame of the controller; events are appended in the order made. When a
// download finished, `model` is its path and the caller saves the settings.
[[nodiscard]] ModelChange voice_tick(VoiceState& state, const VoiceInput& input, const Herd& herd, double now,
                                     Talk talk, std::filesystem::path& model, std::vector<VoiceEvent>& events);

// The model path names a model file, or a folder of another engine's model.
[[nodiscard]] bool model_usable(const std::filesystem::path& model);

// What the bar and the settings menu read.
[[nodiscard]] std::optional<float> listening_level(const VoiceState& state);  // while recording
[[nodiscard]] bool transcribing(const VoiceState& state);  // a take is being turned into text
// Bytes written of the model's size, while a download runs.
struct DownloadProgress {
  std::string_view name;
  std::uint64_t written = 0;
  std::uint64_t size = 0;
  std::uint64_t mb = 0;
};
[[nodiscard]] std::optional<DownloadProgress> download_progress(const VoiceState& state);

// The settings menu's actions on the voice state.
void start_model_download(VoiceState& state, const SpeechModel& model, std::string_view base_url = kModelBaseUrl);
void cancel_model_download(VoiceState& state);

}  // namespace trovik
