#pragma once
// One hold-V recording from the default microphone, on a listener thread of
// its own: the audio device is opened, read and closed there (never on the
// GUI thread), and the take comes back as 16 kHz mono.

#include <SDL_audio.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/base/channel.h"
#include "src/base/wake.h"

namespace trovik {

// The peak of the latest block, for the bar's level dot. Written by the
// capture thread, read by the drawing.
using MicLevel = std::shared_ptr<std::atomic<float>>;
static_assert(std::atomic<float>::is_always_lock_free);

struct MicStop {};

// 16 kHz mono samples, or a message for the user.
using ListenResult = std::expected<std::vector<float>, std::string>;

// What to ask the device for when the platform names no default
// configuration (the disk driver and ALSA do not); the device may grant
// something else, which is then what is recorded.
struct MicRequest {
  int rate = 48'000;
  std::uint8_t channels = 1;
  SDL_AudioFormat format = AUDIO_F32SYS;
};

// What the capture callbacks share with the listener.
struct MicCapture {
  MicLevel level;
  std::mutex lock;
  std::vector<float> buffer;  // mono at the device's rate
  std::uint16_t channels = 1;
  std::size_t cap = 0;        // rate × 30: a take never holds more
  SDL_AudioFormat format = AUDIO_F32SYS;  // what the device granted
  std::vector<float> block;               // the callback's scratch space
};

// Mixes one block of interleaved samples to mono, sets the level and appends
// the block while the buffer holds less than `cap`.
template <class T>
void mic_callback(MicCapture& capture, const T* samples, std::size_t count);

// The name a format is known by in messages ("f32", "i16", "i32", "u16", …).
[[nodiscard]] std::string sample_format_name(SDL_AudioFormat format);

// Records until a stop comes (or every stop sender is gone).
[[nodiscard]] ListenResult listen(Receiver<MicStop>& stop, const MicLevel& level, const MicRequest& request = {});

// The thread's body: sends the one answer and wakes the GUI.
void run_listener(Receiver<MicStop> stop, Sender<ListenResult> audio, MicLevel level, WakeUi wake);

}  // namespace trovik
