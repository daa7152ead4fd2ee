// A hold of V from the key to the transcriber's request, with the real
// listener on SDL's disk audio driver standing in for a microphone.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/voice/samples.h"
#include "src/voice/voice_state.h"
#include "tests/core/voice/voice_herd.h"
#include "tests/src/voice/voice_testing.h"

namespace trovik {
namespace {

using testing::ScratchDir;

TEST(Capture, AHoldReachesTheTranscriberAsSixteenKilohertzMono) {
  ScratchDir dir;
  // Three seconds of a 440 Hz tone at the rate the listener asks for when the
  // driver names no configuration of its own (48 kHz mono f32).
  std::vector<float> tone(48'000 * 3);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.4f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 48'000.0));
  }
  std::ofstream(dir / "mic.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 4));
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILEIN", (dir / "mic.raw").c_str(), 1);
  const std::filesystem::path model = dir / "ggml-base.en.bin";
  std::ofstream(model) << "a model";

  auto requests = std::make_shared<Receiver<TranscribeRequest>>();
  auto results = std::make_shared<Sender<TranscribeResult>>();
  std::mutex lock;
  VoiceState state;
  state.workers.transcriber = [&](Receiver<TranscribeRequest> rx, Sender<TranscribeResult> tx, WakeUi) {
    std::lock_guard guard(lock);
    *requests = std::move(rx);  // the test reads the request itself
    *results = std::move(tx);
  };
  std::filesystem::path model_path = model;
  const Herd herd = testing::voice_herd({{"w1:p1", "claude"}});
  std::vector<VoiceEvent> events;
  const auto start = std::chrono::steady_clock::now();
  const auto now = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

  (void)voice_tick(state, {.window_focused = true, .v_down = true}, herd, now(), Talk::on, model_path, events);
  ASSERT_TRUE(state.listening);
  // The level shows the tone once the device runs; then V is held a second.
  ASSERT_TRUE(testing::wait_until([&] { return listening_level(state).value_or(0) > 0.3f; }));
  const double opened = now();
  ASSERT_TRUE(testing::wait_until([&] { return now() > opened + 1.0; }));
  const double released = now();
  events.clear();
  ASSERT_TRUE(testing::wait_until([&] {
    (void)voice_tick(state, {.window_focused = true}, herd, released, Talk::on, model_path, events);
    return !events.empty();
  }));
  ASSERT_EQ(events, std::vector<VoiceEvent>{{VoiceEvent::Note{"transcribing…"}}});

  Received<TranscribeRequest> request;
  ASSERT_TRUE(testing::wait_until([&] {
    std::lock_guard guard(lock);
    request = requests->try_recv();
    return request.status == RecvStatus::value;
  }));
  // From the key's press to its release, at 16,000 a second; the device
  // starts a little after the press and reads in whole buffers.
  const std::size_t n = request->samples.size();
  EXPECT_GE(n, static_cast<std::size_t>((released - opened) * kSpeechRate));
  EXPECT_LE(n, static_cast<std::size_t>((released + 0.5) * kSpeechRate));
  // The tone itself, resampled: the first samples as the file has them.
  const std::vector<float> expected = resample_to_speech_rate(tone, 48'000);
  for (std::size_t i = 0; i < 1'000; ++i) ASSERT_NEAR(request->samples[i], expected[i], 1e-6f) << i;
}

}  // namespace
}  // namespace trovik
