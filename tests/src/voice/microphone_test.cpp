#include "src/voice/microphone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

#include "core/voice/samples.h"
#include "src/platform/process.h"
#include "tests/src/voice/voice_testing.h"

namespace trovik {
namespace {

using testing::ScratchDir;
using testing::wait_until;

bool have_tools() { return platform::find_on_path("espeak-ng") && platform::find_on_path("sox"); }

// Runs a program to its end; true when it exited with 0.
bool run(const std::vector<std::string>& argv) {
  auto code = platform::run_and_wait(argv, platform::ChildOutput::discard);
  return code && *code == 0;
}

std::vector<float> read_f32(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> samples;
  float s;
  while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  return samples;
}

void write_f32(const std::filesystem::path& path, const std::vector<float>& samples) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
}

struct Device {
  std::string name;  // sox's words for the encoding
  SDL_AudioFormat format;
  std::vector<std::string> sox_encoding;
  int rate;
  std::uint8_t channels;
};

void PrintTo(const Device& d, std::ostream* os) { *os << d.name << " " << d.rate << " Hz × " << int(d.channels); }

// The microphone's recording: spoken words (peak 0.5), a fifth of a second of
// silence, a tenth at 0.9 that marks the end, then the silence the disk
// driver gives after the file.
class DiskMicrophone : public ::testing::TestWithParam<Device> {
 protected:
  void SetUp() override {
    if (!have_tools()) GTEST_SKIP() << "espeak-ng and sox are needed to make the recording";
    const Device& d = GetParam();
    const auto rate = std::to_string(d.rate);
    ASSERT_TRUE(run({"espeak-ng", "-w", (dir_ / "speech.wav").string(), "hello trovik"}));
    ASSERT_TRUE(run({"sox", (dir_ / "speech.wav").string(), "-t", "raw", "-r", rate, "-c", "1", "-e",
                     "floating-point", "-b", "32", (dir_ / "speech.f32").string(), "gain", "-n", "-6"}));
    signal_ = read_f32(dir_ / "speech.f32");
    ASSERT_GT(signal_.size(), static_cast<std::size_t>(d.rate / 2));
    signal_.resize(signal_.size() + static_cast<std::size_t>(d.rate / 5), 0.0f);
    signal_.resize(signal_.size() + static_cast<std::size_t>(d.rate / 10), 0.9f);
    write_f32(dir_ / "signal.f32", signal_);

    std::vector<std::string> convert{"sox", "-D", "-t", "raw", "-r", rate, "-c", "1", "-e", "floating-point",
                                     "-b", "32", (dir_ / "signal.f32").string(), "-t", "raw"};
    convert.insert(convert.end(), d.sox_encoding.begin(), d.sox_encoding.end());
    convert.insert(convert.end(), {"-c", std::to_string(d.channels), (dir_ / "mic.raw").string()});
    // The second channel at half the first: the mix is their mean.
    if (d.channels == 2) convert.insert(convert.end(), {"remix", "1", "1v0.5"});
    ASSERT_TRUE(run(convert));
    if (d.channels == 2) {
      for (float& s : signal_) s *= 0.75f;
    }

    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILEIN", (dir_ / "mic.raw").c_str(), 1);
  }

  ScratchDir dir_;
  std::vector<float> signal_;  // mono at the device's rate
};

TEST_P(DiskMicrophone, TheTakeArrivesAsSixteenKilohertzMono) {
  const Device& d = GetParam();
  auto [stop_tx, stop_rx] = make_channel<MicStop>();
  const MicLevel level = std::make_shared<std::atomic<float>>(0.0f);
  ListenResult result = std::unexpected(std::string("not run"));
  const auto start = std::chrono::steady_clock::now();
  std::thread listener([&, rx = std::move(stop_rx)]() mutable {
    result = listen(rx, level, MicRequest{d.rate, d.channels, d.format});
  });
  // The marker has passed once the level rose above the words and fell to
  // the silence after it (SDL's silence for u16 is 0x8080, a little above 0).
  const float marker = 0.9f * (d.channels == 2 ? 0.75f : 1.0f) - 0.05f;
  EXPECT_TRUE(wait_until([&] { return level->load() > marker; }));
  EXPECT_TRUE(wait_until([&] { return level->load() < 0.01f; }));
  ASSERT_TRUE(stop_tx.send(MicStop{}));
  listener.join();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  ASSERT_TRUE(result) << result.error();
  const std::vector<float> expected = resample_to_speech_rate(signal_, static_cast<std::uint32_t>(d.rate));
  EXPECT_GE(result->size(), expected.size());
  EXPECT_LE(result->size(), static_cast<std::size_t>((elapsed + 0.5) * kSpeechRate));
  // Sample for sample the words and the marker, up to the quantisation of
  // the format (the last one also depends on what followed in the take).
  std::size_t differ = 0;
  for (std::size_t i = 0; i + 1 < expected.size() && i < result->size(); ++i) {
    if (std::fabs((*result)[i] - expected[i]) > 2e-4f) ++differ;
  }
  EXPECT_EQ(differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EachFormatAndRate, DiskMicrophone,
    ::testing::Values(Device{"f32", AUDIO_F32SYS, {"-e", "floating-point", "-b", "32"}, 48'000, 1},
                      Device{"f32", AUDIO_F32SYS, {"-e", "floating-point", "-b", "32"}, 44'100, 2},
                      Device{"i16", AUDIO_S16SYS, {"-e", "signed-integer", "-b", "16"}, 44'100, 1},
                      Device{"i16", AUDIO_S16SYS, {"-e", "signed-integer", "-b", "16"}, 48'000, 2},
                      Device{"i32", AUDIO_S32SYS, {"-e", "signed-integer", "-b", "32"}, 48'000, 2},
                      Device{"i32", AUDIO_S32SYS, {"-e", "signed-integer", "-b", "32"}, 44'100, 1},
                      Device{"u16", AUDIO_U16SYS, {"-e", "unsigned-integer", "-b", "16"}, 44'100, 2},
                      Device{"u16", AUDIO_U16SYS, {"-e", "unsigned-integer", "-b", "16"}, 48'000, 1}),
    [](const auto& info) {
      return info.param.name + "_" + std::to_string(info.param.rate) + "_" + std::to_string(info.param.channels);
    });

TEST(Microphone, RefusesFormatsItDoesNotRecordAndMissingDevices) {
  ScratchDir dir;
  std::ofstream(dir / "mic.raw") << std::string(4'096, '\x80');
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILEIN", (dir / "mic.raw").c_str(), 1);
  auto [stop_tx, stop_rx] = make_channel<MicStop>();
  const MicLevel level = std::make_shared<std::atomic<float>>(0.0f);
  // Answered at once, before any stop.
  EXPECT_EQ(listen(stop_rx, level, MicRequest{48'000, 1, AUDIO_U8}),
            std::unexpected(std::string("microphone sample format u8 not handled")));
  EXPECT_EQ(listen(stop_rx, level, MicRequest{48'000, 1, AUDIO_S16MSB}),
            std::unexpected(std::string("microphone sample format i16be not handled")));

  ::setenv("SDL_DISKAUDIOFILEIN", (dir / "missing.raw").c_str(), 1);
  const ListenResult missing = listen(stop_rx, level);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("microphone: ")) << missing.error();

  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  const ListenResult no_driver = listen(stop_rx, level);
  ASSERT_FALSE(no_driver);
  EXPECT_TRUE(no_driver.error().starts_with("microphone: ")) << no_driver.error();
}

TEST(Microphone, ALetGoAtOnceGivesAnEmptyTakeAndTheListenerWakesTheGui) {
  ScratchDir dir;
  std::ofstream(dir / "mic.raw") << std::string(4'096, '\0');
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILEIN", (dir / "mic.raw").c_str(), 1);
  auto [stop_tx, stop_rx] = make_channel<MicStop>();
  auto [audio_tx, audio_rx] = make_channel<ListenResult>();
  std::atomic<int> wakes{0};
  ASSERT_TRUE(stop_tx.send(MicStop{}));  // let go before the device opened
  std::thread thread(run_listener, std::move(stop_rx), std::move(audio_tx),
                     std::make_shared<std::atomic<float>>(0.0f), [&] { ++wakes; });
  Received<ListenResult> take = audio_rx.recv();
  thread.join();
  ASSERT_TRUE(take);
  ASSERT_TRUE(*take) << take->error();
  EXPECT_LT((*take)->size(), 4'000u);  // at most a buffer or two
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(audio_rx.recv().status, RecvStatus::disconnected);  // one answer only
}

// A driver that hands over other bytes than the f32 it was asked for: NaN,
// the largest float and infinities come out as finite samples within ±1.
TEST(Microphone, BytesThatAreNotAudioComeOutAsSamplesWithinOne) {
  ScratchDir dir;
  std::vector<float> garbage;
  for (int i = 0; i < 4'800; ++i) {
    garbage.insert(garbage.end(), {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(),
                                   -std::numeric_limits<float>::infinity(), 0.25f});
  }
  write_f32(dir / "mic.raw", garbage);
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILEIN", (dir / "mic.raw").c_str(), 1);
  auto [stop_tx, stop_rx] = make_channel<MicStop>();
  const MicLevel level = std::make_shared<std::atomic<float>>(0.0f);
  ListenResult result = std::unexpected(std::string("not run"));
  std::thread listener([&, rx = std::move(stop_rx)]() mutable { result = listen(rx, level, MicRequest{48'000, 1}); });
  // The file has passed once the level was huge and fell to the silence after it.
  EXPECT_TRUE(wait_until([&] { return level->load() > 1e30f; }));
  EXPECT_TRUE(wait_until([&] { return level->load() < 0.01f; }));
  ASSERT_TRUE(stop_tx.send(MicStop{}));
  listener.join();
  ASSERT_TRUE(result) << result.error();
  ASSERT_FALSE(result->empty());
  std::size_t outside = 0;
  for (float s : *result) outside += !(std::isfinite(s) && std::fabs(s) <= 1.0f);
  EXPECT_EQ(outside, 0u);
  EXPECT_EQ(peak_level(*result), 1.0f);
}

TEST(MicCallback, MixesSetsTheLevelAndStopsAtTheCap) {
  MicCapture capture;
  capture.level = std::make_shared<std::atomic<float>>(0.0f);
  capture.channels = 2;
  capture.cap = 3;
  const std::int16_t block[] = {16384, 0, -32768, -32768};
  mic_callback(capture, block, 4);
  EXPECT_EQ(capture.buffer, (std::vector<float>{0.25f, -1.0f}));
  EXPECT_EQ(capture.level->load(), 1.0f);
  // Just below the cap a whole block goes in; then blocks only move the level.
  mic_callback(capture, block, 4);
  EXPECT_EQ(capture.buffer.size(), 4u);
  const std::int16_t quiet[] = {8192, 8192};
  mic_callback(capture, quiet, 2);
  EXPECT_EQ(capture.buffer.size(), 4u);
  EXPECT_EQ(capture.level->load(), 0.25f);
  mic_callback(capture, quiet, 0);
  EXPECT_EQ(capture.level->load(), 0.0f);
}

}  // namespace
}  // namespace trovik
