#include "src/voice/microphone.h"

#include <SDL.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <span>

#include "core/voice/samples.h"
#include "src/base/dev_log.h"

namespace trovik {

namespace {

// SDL's audio set-up is process-wide; listeners take turns with it. A listener
// stuck in a driver holds up only the next listener, never the GUI.
std::mutex& audio_lock() {
  static std::mutex lock;
  return lock;
}

std::string sdl_error() { return SDL_GetError(); }

Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// The device opens paused; the format it granted is set before it runs.
void SDLCALL sdl_callback(void* userdata, Uint8* stream, int len) {
  auto& capture = *static_cast<MicCapture*>(userdata);
  const auto bytes = static_cast<std::size_t>(len);
  switch (capture.format) {
    case AUDIO_F32SYS:
      mic_callback(capture, reinterpret_cast<const float*>(stream), bytes / sizeof(float));
      break;
    case AUDIO_S16SYS:
      mic_callback(capture, reinterpret_cast<const std::int16_t*>(stream), bytes / sizeof(std::int16_t));
      break;
    case AUDIO_S32SYS:
      mic_callback(capture, reinterpret_cast<const std::int32_t*>(stream), bytes / sizeof(std::int32_t));
      break;
    case AUDIO_U16SYS:
      mic_callback(capture, reinterpret_cast<const std::uint16_t*>(stream), bytes / sizeof(std::uint16_t));
      break;
    default:
      break;
  }
}

bool recorded_format(SDL_AudioFormat format) {
  return format == AUDIO_F32SYS || format == AUDIO_S16SYS || format == AUDIO_S32SYS || format == AUDIO_U16SYS;
}

// The audio subsystem, held for one recording.
class AudioSubsystem {
 public:
  AudioSubsystem() : ok_(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
  AudioSubsystem(const AudioSubsystem&) = delete;
  AudioSubsystem& operator=(const AudioSubsystem&) = delete;
  ~AudioSubsystem() {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  bool ok_;
};

std::string device_name_for_log() {
  char* name = nullptr;
  SDL_AudioSpec spec{};
  if (SDL_GetDefaultAudioInfo(&name, &spec, 1) == 0 && name) {
    std::string text = name;
    SDL_free(name);
    return text;
  }
  if (SDL_GetNumAudioDevices(1) > 0) {
    if (const char* first = SDL_GetAudioDeviceName(0, 1)) return first;
  }
  return fmt::format("? ({})", sdl_error());
}

}  // namespace

template <class T>
void mic_callback(MicCapture& capture, const T* samples, std::size_t count) {
  capture.block.clear();
  mix_to_mono<T>(std::span<const T>(samples, count), capture.channels, capture.block);
  capture.level->store(peak_level(capture.block), std::memory_order_relaxed);
  std::lock_guard lock(capture.lock);
  if (capture.buffer.size() < capture.cap) capture.buffer.insert(capture.buffer.end(), capture.block.begin(), capture.block.end());
}

template void mic_callback<float>(MicCapture&, const float*, std::size_t);
template void mic_callback<std::int16_t>(MicCapture&, const std::int16_t*, std::size_t);
template void mic_callback<std::int32_t>(MicCapture&, const std::int32_t*, std::size_t);
template void mic_callback<std::uint16_t>(MicCapture&, const std::uint16_t*, std::size_t);

std::string sample_format_name(SDL_AudioFormat format) {
  switch (format) {
    case AUDIO_F32SYS:
      return "f32";
    case AUDIO_S16SYS:
      return "i16";
    case AUDIO_S32SYS:
      return "i32";
    case AUDIO_U16SYS:
      return "u16";
    case AUDIO_S8:
      return "i8";
    case AUDIO_U8:
      return "u8";
    default:
      break;
  }
  // The other byte order.
  const std::string bits = std::to_string(SDL_AUDIO_BITSIZE(format));
  const char* kind = SDL_AUDIO_ISFLOAT(format) ? "f" : SDL_AUDIO_ISSIGNED(format) ? "i" : "u";
  return fmt::format("{}{}{}", kind, bits, SDL_AUDIO_ISBIGENDIAN(format) ? "be" : "le");
}

ListenResult listen(Receiver<MicStop>& stop, const MicLevel& level, const MicRequest& request) {
  // SDL frees its per-thread data (the error text) only for threads it made
  // itself; this one is ours. Declared first, so it runs after everything.
  struct ThreadData {
    ThreadData() = default;
    ThreadData(const ThreadData&) = delete;
    ThreadData& operator=(const ThreadData&) = delete;
    ~ThreadData() { SDL_TLSCleanup(); }
  } thread_data;
  MicCapture capture;
  capture.level = level;

  std::unique_lock audio(audio_lock());
  AudioSubsystem subsystem;
  if (!subsystem.ok()) return std::unexpected(fmt::format("microphone: {}", sdl_error()));
  if (SDL_GetNumAudioDevices(1) == 0) return std::unexpected(std::string("no microphone"));

  // The device's own configuration where the platform tells it, so that
  // nothing converts; else the fixed request and whatever the device grants.
  SDL_AudioSpec want{};
  char* default_name = nullptr;
  if (SDL_GetDefaultAudioInfo(&default_name, &want, 1) != 0 || want.freq <= 0 || want.channels == 0 ||
      want.format == 0) {
    want = SDL_AudioSpec{};
    want.freq = request.rate;
    want.channels = request.channels;
    want.format = request.format;
  }
  SDL_free(default_name);
  want.samples = 0;  // SDL's default buffer for the rate
  want.callback = sdl_callback;
  want.userdata = &capture;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (device == 0) return std::unexpected(fmt::format("microphone: {}", sdl_error()));
  const auto close = [&] {
    SDL_CloseAudioDevice(device);  // no callback runs after this
  };

  const auto rate = static_cast<std::uint32_t>(have.freq > 0 ? have.freq : 0);
  capture.channels = have.channels;
  capture.format = have.format;
  if (dev_log_active()) {
    dev_log("mic", Json{{"host", SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?"},
                        {"device", device_name_for_log()},
                        {"rate", rate},
                        {"channels", have.channels},
                        {"format", sample_format_name(have.format)}});
  }
  if (!recorded_format(have.format)) {
    close();
    return std::unexpected(fmt::format("microphone sample format {} not handled", sample_format_name(have.format)));
  }
  if (rate == 0) {
    close();
    return std::unexpected(std::string("microphone: the device gives no sample rate"));
  }
  capture.cap = std::size_t{rate} * 30;
  capture.buffer.reserve(capture.cap / 4);
  SDL_PauseAudioDevice(device, 0);
  audio.unlock();

  (void)stop.recv();  // a stop, or the controller gone

  audio.lock();  // held to the end: the subsystem is let go under it too
  close();

  std::vector<float> take;
  {
    std::lock_guard lock(capture.lock);
    take.swap(capture.buffer);
  }
  const double secs = static_cast<double>(take.size()) / rate;
  dev_log("take", Json{{"secs", finite_or_null(secs)}, {"peak", finite_or_null(peak_level(take))}});
  clamp_to_unit(take);
  return resample_to_speech_rate(std::move(take), rate);
}

void run_listener(Receiver<MicStop> stop, Sender<ListenResult> audio, MicLevel level, WakeUi wake) {
  ListenResult result = listen(stop, level);
  (void)audio.send(std::move(result));  // the controller may have given up on us
  if (wake) wake();
}

}  // namespace trovik
