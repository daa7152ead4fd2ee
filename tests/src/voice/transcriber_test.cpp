/*
 * Runs Transcriber on a generated tiny model with synthetic tones and checks its loading, caching
 * and refusals through the dev log's model_load and hear events. One Transcriber keeps one loaded
 * model across calls and loads it once for many requests. It refuses missing, cut, malformed and
 * folder paths with their reasons, keeps its model when handed a folder, and keeps it after an
 * abandoned decode. run_transcriber serves the same requests from a channel on its own thread,
 * answering in order and ending when the request sender goes. The settings tests pin how
 * transcriber_threads turns processor counts and idle readings into a thread count, and how
 * model_language reads the file name.
 */
#include "src/voice/transcriber.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <span>
#include <vector>

#include "src/platform/cpu_load.h"
#include "tests/src/voice/voice_testing.h"

#include "tests/support/pinned_thread.h"
#include "tests/support/tiny_model.h"

namespace trovik {
namespace {

using testing::dev_events;
using testing::ScratchDir;

// A second of something to hear.
std::vector<float> tone(std::size_t n) {
  // A sine at 0.07 radians a sample with amplitude 0.3; at 16,000 samples a second, n = 16,000
  // lasts one second.
  std::vector<float> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = 0.3f * static_cast<float>(std::sin(static_cast<double>(i) * 0.07));
  return samples;
}

class TranscriberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dev log must be set, since loads and hears count its events.
    ASSERT_FALSE(testing::test_dev_log().empty());
    ASSERT_TRUE(testing::write_tiny_model(model_));
  }
  std::size_t loads() const { return dev_events("model_load").size(); }
  std::size_t hears() const { return dev_events("hear").size(); }

  ScratchDir dir_;
  std::filesystem::path model_ = dir_ / "ggml-tiny-test.en.bin";
};

TEST_F(TranscriberTest, LoadsOnceAndHearsTwoUtterances) {
  Transcriber transcriber;
  const std::size_t loads_before = loads(), hears_before = hears();
  // 32,000 samples and then 8,000 samples: two requests served by one model.
  const TranscribeResult first = transcriber.transcribe({model_, tone(32'000), "TROVIK, Moonshine.", {}});
  ASSERT_TRUE(first) << first.error();
  const TranscribeResult second = transcriber.transcribe({model_, tone(8'000), "", {}});
  ASSERT_TRUE(second) << second.error();
  // Counts are taken as differences, since the log also holds events from other tests.
  EXPECT_EQ(loads() - loads_before, 1u);
  ASSERT_EQ(hears() - hears_before, 2u);

  const Json load = dev_events("model_load").back();
  EXPECT_EQ(load["model"], "ggml-tiny-test.en.bin");
  EXPECT_TRUE(load["ms"].is_number_integer());
  const Json hear = dev_events("hear").back();
  EXPECT_EQ(hear["secs"], 0.5);  // counted before the padding to 1.1 s
  EXPECT_TRUE(hear["error"].is_null());
  // Random weights hear nonsense, but they hear it as text.
  EXPECT_FALSE(first->empty() && second->empty());
  // The same model under another spelling of its path is not loaded again.
  ASSERT_TRUE(transcriber.transcribe({dir_.path().string() + "//ggml-tiny-test.en.bin", tone(17'600), "", {}}));
  // The doubled slash names the same file, so the count stays at one; 17,600 samples are 1.1
  // seconds.
  EXPECT_EQ(loads() - loads_before, 1u);
}

TEST_F(TranscriberTest, MissingAndCorruptModelsAreRefusedAndRetried) {
  Transcriber transcriber;
  const std::filesystem::path missing = dir_ / "nothing.bin";
  // A missing file gets whisper.cpp's own refusal, not the check's text.
  const std::string refused = "could not load " + missing.string() + ": Failed to create a new whisper context.";
  EXPECT_EQ(transcriber.transcribe({missing, tone(100), "", {}}), std::unexpected(refused));
  // A second call is refused the same way, so a failed load is retried rather than remembered.
  EXPECT_EQ(transcriber.transcribe({missing, tone(100), "", {}}), std::unexpected(refused));
  // The hear event records the refusal as its error.
  EXPECT_EQ(dev_events("hear").back()["error"], refused);

  const std::filesystem::path corrupt = dir_ / "corrupt.bin";
  {
    std::ifstream in(model_, std::ios::binary);
    // The first 4,000,000 bytes of the good model end inside a tensor's data.
    std::string bytes(4'000'000, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(corrupt, std::ios::binary) << bytes;  // cut in the middle of a tensor
  }
  // Refused before whisper.cpp sees it, with the reason, every time.
  const std::string cut_short = "could not load " + corrupt.string() + ": the data of tensor ";
  for (int i = 0; i < 2; ++i) {
    const TranscribeResult refused_cut = transcriber.transcribe({corrupt, tone(100), "", {}});
    ASSERT_FALSE(refused_cut);
    EXPECT_TRUE(refused_cut.error().starts_with(cut_short)) << refused_cut.error();
    EXPECT_EQ(dev_events("hear").back()["error"], refused_cut.error());
  }
  std::ofstream(dir_ / "garbage.bin") << "not a model at all";
  EXPECT_FALSE(transcriber.transcribe({dir_ / "garbage.bin", tone(100), "", {}}));
  // After the refused files, no model is loaded.
  EXPECT_EQ(transcriber.loaded_model(), nullptr);
  // Mended, it loads.
  std::filesystem::copy_file(model_, corrupt, std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(transcriber.transcribe({corrupt, tone(100), "", {}}));

  // A path whisper.cpp cannot be handed.
  const std::filesystem::path with_nul(std::string("/tmp/a\0b", 8));
  EXPECT_EQ(transcriber.transcribe({with_nul, {}, "", {}}),
            std::unexpected(std::string("could not load ") + with_nul.string() +
                            ": A null byte was detected in a user-provided string. Index: 6"));
  // A 0xff byte is not UTF-8; the message shows it as U+FFFD.
  const std::filesystem::path not_utf8("/tmp/\xff.bin");
  EXPECT_EQ(transcriber.transcribe({not_utf8, {}, "", {}}),
            std::unexpected("could not load /tmp/\uFFFD.bin: Invalid UTF-8 detected in a string from Whisper. Index: 0."));
}

TEST_F(TranscriberTest, AFolderIsAnotherEnginesModelAndKeepsTheLoadedOne) {
  Transcriber transcriber;
  ASSERT_TRUE(transcriber.transcribe({model_, tone(100), "", {}}));
  // A folder is refused as a model for another engine.
  EXPECT_EQ(transcriber.transcribe({dir_.path(), tone(100), "", {}}),
            std::unexpected(dir_.path().string() + " is a Moonshine model; build with --features moonshine"));
  ASSERT_NE(transcriber.loaded_model(), nullptr);
  // The earlier model stays loaded, and it is still model_.
  EXPECT_EQ(*transcriber.loaded_model(), model_);
}

TEST_F(TranscriberTest, TheThreadAnswersInOrderAndEndsWithItsRequests) {
  auto [requests_tx, requests_rx] = make_channel<TranscribeRequest>();
  auto [results_tx, results_rx] = make_channel<TranscribeResult>();
  std::atomic<int> wakes{0};
  // The thread takes the receiving end of requests and the sending end of results, and calls the
  // wake callback once per answer.
  std::thread thread(run_transcriber, std::move(requests_rx), std::move(results_tx), [&] { ++wakes; });
  // A missing model and then a good one: the answers come in that order, a failure and then text.
  ASSERT_TRUE(requests_tx.send({dir_ / "missing.bin", {}, "", {}}));
  ASSERT_TRUE(requests_tx.send({model_, tone(20'000), "Agents: claude.", {"claude"}}));
  Received<TranscribeResult> first = results_rx.recv();
  Received<TranscribeResult> second = results_rx.recv();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(*first);
  EXPECT_TRUE(*second);
  // Replacing the only sender closes the requests channel, which ends the thread's loop.
  requests_tx = Sender<TranscribeRequest>();  // the thread frees its model and ends
  thread.join();
  // Two wakes, one for each answer.
  EXPECT_EQ(wakes.load(), 2);
  // With the thread gone, the results channel reports disconnection.
  EXPECT_EQ(results_rx.recv().status, RecvStatus::disconnected);
}

TEST_F(TranscriberTest, ADecodeNobodyWaitsForStopsEarly) {
  Transcriber transcriber;
  // Twenty seconds of tone with a callback that always returns true, so the decode stops early
  // with a whisper error.
  const TranscribeResult abandoned = transcriber.transcribe({model_, tone(16'000 * 20), "", {}}, [] { return true; });
  ASSERT_FALSE(abandoned);
  EXPECT_TRUE(abandoned.error().starts_with("whisper: ")) << abandoned.error();
  EXPECT_TRUE(transcriber.transcribe({model_, tone(8'000), "", {}}));  // the model stays loaded and works
}

TEST(TranscriberSettings, ThreadsAndLanguage) {
  struct Case {
    unsigned processors;
    std::optional<double> idle;
    int threads;
  };
  // The processors, at most 8, then never more than are idle, at least 1; 4
  // when the count cannot be had.
  const Case cases[] = {{16, std::nullopt, 8}, {12, std::nullopt, 8}, {2, std::nullopt, 2}, {0, std::nullopt, 4},
                        {0, 3.0, 4},           {16, 16.0, 8},         {16, 8.0, 8},         {16, 7.8, 8},
                        {16, 7.7, 7},          {16, 4.0, 4},          {16, 0.0, 1},         {8, 8.0, 8},
                        {8, 3.8, 4},           {8, 3.7, 3},           {8, 2.0, 2},          {8, 0.9, 1},
                        {8, 0.0, 1},           {2, 2.0, 2},           {1, 1.0, 1}};
  // From the table: 7.8 idle counts as 8 threads and 7.7 as 7, 3.8 as 4 and 3.7 as 3; zero
  // processors give 4 whatever is idle.
  for (const Case& c : cases) {
    EXPECT_EQ(transcriber_threads(c.processors, c.idle), c.threads) << c.processors << " " << c.idle.value_or(-1);
  }
  // Only a file name ending in .en.bin gives English; .en in a folder name does not.
  EXPECT_STREQ(model_language("/m/ggml-base.en.bin"), "en");
  EXPECT_STREQ(model_language("/m/ggml-base.bin"), "auto");
  EXPECT_STREQ(model_language("/m.en/"), "auto");
}

// Two readings of an 8-processor machine's counters, 100 ticks apart: cpu0 and
// cpu1 busy, the other six idle. A process pinned to cpu0 and cpu1 gets one
// thread, not the six the machine's summary line has idle.
TEST(TranscriberSettings, ThreadsForTheIdleProcessorsOfTheAffinity) {
  const auto reading = [](int ticks) {
    // The summary line adds up all eight processors: per tick count, 2 busy ticks and 6 idle
    // ticks.
    std::string text = fmt::format("cpu  {} 0 0 {} 0 0 0 0 0 0\n", 2 * ticks, 6 * ticks);
    for (int cpu = 0; cpu < 8; ++cpu) {
      const bool busy = cpu < 2;
      text += fmt::format("cpu{} {} 0 0 {} 0 0 0 0 0 0\n", cpu, busy ? ticks : 0, busy ? 0 : ticks);
    }
    return text + "intr 0\n";
  };
  // Between the readings each processor adds 100 ticks, busy for cpu0 and cpu1 and idle for the
  // rest.
  const std::string before = reading(1'000), after = reading(1'100);
  struct Case {
    std::vector<unsigned> affinity;
    int threads;
  };
  // For {1, 4, 7}, cpu1 is busy and cpu4 and cpu7 are idle, so 2 threads; for all eight, 6; an
  // empty affinity counts as zero processors, which gives 4.
  const Case cases[] = {
      {{0, 1}, 1}, {{0}, 1}, {{0, 1, 2}, 1}, {{2, 3}, 2}, {{1, 4, 7}, 2}, {{0, 1, 2, 3, 4, 5, 6, 7}, 6}, {{}, 4},
  };
  for (const Case& c : cases) {
    const std::optional<double> idle = platform::idle_between(before, after, c.affinity);
    EXPECT_EQ(transcriber_threads(static_cast<unsigned>(c.affinity.size()), idle), c.threads)
        << c.affinity.size() << " processors, " << idle.value_or(-1) << " idle";
  }
}

// A thread pinned to some processors of the machine counts only those: one
// processor gets one decoder thread, two at most two, however idle the rest
// of the machine is.
TEST(TranscriberSettings, DecodeThreadsCountTheProcessorsThisThreadMayUse) {
  const std::vector<unsigned> usable = platform::usable_processors();
  for (std::size_t n : {std::size_t{1}, std::size_t{2}}) {
    // Skipped when this machine has fewer usable processors than n.
    if (usable.size() < n) continue;
    int threads = 0;
    // decode_threads runs on a thread pinned to the first n usable processors.
    testing::on_pinned_thread(std::span(usable).first(n), [&] { threads = decode_threads(); });
    EXPECT_GE(threads, 1) << n;
    EXPECT_LE(threads, static_cast<int>(n)) << "pinned to " << n << " of " << usable.size();
  }
}

}  // namespace
}  // namespace trovik
