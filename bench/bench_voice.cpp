// Voice: transcription time per second of audio on the tiny test model (and
// on every real model in the models folder), decode time by thread count on
// a quiet and on a busy machine, the resampler's throughput, and
// the longest voice step of a frame across a whole hold of V with SDL's disk
// audio driver standing in for a microphone.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/voice/samples.h"
#include "src/platform/cpu_load.h"
#include "src/platform/paths.h"
#include "src/platform/process.h"
#include "src/voice/transcriber.h"
#include "src/voice/voice_state.h"
#include "tests/support/tiny_model.h"

namespace {

using namespace trovik;

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "trovik-bench-voice-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(pattern.data()));
  }();
  return dir;
}

const std::filesystem::path& tiny_model() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path p = scratch() / "ggml-tiny-test.en.bin";
    (void)testing::write_tiny_model(p);
    return p;
  }();
  return path;
}

// Spoken words at 16 kHz when espeak-ng and sox are there, else a tone.
std::vector<float> utterance(double secs) {
  std::vector<float> samples;
  const std::filesystem::path wav = scratch() / "words.wav", raw = scratch() / "words.f32";
  if (platform::find_on_path("espeak-ng") && platform::find_on_path("sox") &&
      platform::run_and_wait({"espeak-ng", "-w", wav.string(), "tell the api agent to run the tests, then say two"},
                             platform::ChildOutput::discard) &&
      platform::run_and_wait({"sox", wav.string(), "-t", "raw", "-r", "16000", "-c", "1", "-e", "floating-point", "-b",
                              "32", raw.string()},
                             platform::ChildOutput::discard)) {
    std::ifstream in(raw, std::ios::binary);
    float s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
  }
  if (samples.empty()) samples.assign(16'000, 0.0f);
  std::vector<float> out;
  while (out.size() < static_cast<std::size_t>(secs * 16'000)) out.insert(out.end(), samples.begin(), samples.end());
  out.resize(static_cast<std::size_t>(secs * 16'000));
  return out;
}

void transcribe(benchmark::State& state, const std::filesystem::path& model) {
  const double secs = static_cast<double>(state.range(0));
  Transcriber transcriber;
  const TranscribeRequest request{model, utterance(secs), "TROVIK, Moonshine, Tavro, Claude.", {}};
  if (auto warm = transcriber.transcribe(request); !warm) {  // loads the model
    state.SkipWithError(warm.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(transcriber.transcribe(request));
  // Audio seconds per elapsed millisecond, inverted: milliseconds per second of audio.
  state.counters["ms_per_audio_sec"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * secs / 1000.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TranscribeTinyModel(benchmark::State& state) { transcribe(state, tiny_model()); }
BENCHMARK(BM_TranscribeTinyModel)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Resample(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const std::vector<float> take(rate * 10, 0.25f);  // ten seconds
  for (auto _ : state) benchmark::DoNotOptimize(resample_to_speech_rate(take, rate));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(take.size()));
}
BENCHMARK(BM_Resample)->Arg(44'100)->Arg(48'000)->Unit(benchmark::kMillisecond);

void BM_MixStereoBlock(benchmark::State& state) {
  const std::vector<std::int16_t> block(2 * 1024, 1234);
  std::vector<float> mono;
  for (auto _ : state) {
    mono.clear();
    mix_to_mono<std::int16_t>(block, 2, mono);
    benchmark::DoNotOptimize(mono.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MixStereoBlock);

// One hold of V (press, a second of frames, release, frames until the take
// is with the transcriber): the longest single voice_tick is what the frame
// pays at worst.
void BM_VoiceTickAcrossAHold(benchmark::State& state) {
  const std::filesystem::path mic = scratch() / "mic.raw";
  std::ofstream(mic, std::ios::binary) << std::string(48'000 * 4 * 3, '\0');
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILEIN", mic.c_str(), 1);
  std::filesystem::path model = tiny_model();
  const Herd herd;
  double longest = 0;
  for (auto _ : state) {
    VoiceState voice;
    // The take goes nowhere: only the controller's own cost is measured.
    voice.workers.transcriber = [](Receiver<TranscribeRequest> rx, Sender<TranscribeResult>, WakeUi) {
      while (rx.recv()) {
      }
    };
    std::vector<VoiceEvent> events;
    const auto start = std::chrono::steady_clock::now();
    const auto secs = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const auto frame = [&](VoiceInput input) {
      events.clear();
      const auto t0 = std::chrono::steady_clock::now();
      (void)voice_tick(voice, input, herd, secs(), Talk::on, model, events);
      longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    };
    while (secs() < 1.0) {
      frame({.window_focused = true, .v_down = true});
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    while (!voice.transcribing) {
      frame({.window_focused = true});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  state.counters["longest_tick_ms"] = longest * 1000.0;
}
BENCHMARK(BM_VoiceTickAcrossAHold)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Decode time of 2 s of speech on the tiny model by thread count, on the
// machine as it is ("idle": other people's programs still run) and with one
// busy loop per processor the program may use (run it under taskset to see a
// pinned program). Arg 0 is the thread rule the transcriber uses.
// Each decode stops at kDecodeCap and is then reported as capped; the busy
// loops end with the run (and after a minute whatever happens).
constexpr double kDecodeCap = 20.0;

class BusyLoops {
 public:
  explicit BusyLoops(unsigned n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this, until] {
        std::uint64_t spins = 0;
        while (!stop_.load(std::memory_order_relaxed) && (++spins % 4096 != 0 || std::chrono::steady_clock::now() < until)) {
        }
      });
    }
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;
  ~BusyLoops() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_DecodeThreads(benchmark::State& state) {
  const auto fixed = static_cast<int>(state.range(0));
  const bool busy = state.range(1) != 0;
  int used = 0;
  Transcriber transcriber([&] { return used = fixed > 0 ? fixed : decode_threads(); });
  const TranscribeRequest request{tiny_model(), utterance(2), "TROVIK, Moonshine, Tavro, Claude.", {}};
  (void)transcriber.transcribe(request, [] { return true; });  // loads the model, decodes nothing
  std::optional<BusyLoops> loops;
  if (busy) loops.emplace(static_cast<unsigned>(platform::usable_processors().size()));
  double secs = 0;
  bool capped = false;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const TranscribeResult heard = transcriber.transcribe(request, [&] { return elapsed() > kDecodeCap; });
    secs = elapsed();
    capped = !heard;
    state.SetIterationTime(secs);
  }
  state.counters["decode_s"] = secs;
  state.counters["capped"] = capped ? 1 : 0;
  state.counters["threads"] = used;
  state.SetLabel(fmt::format("{} · {} threads · {}", busy ? "busy" : "idle", used,
                             capped ? fmt::format(">{:.0f} s", kDecodeCap) : fmt::format("{:.2f} s", secs)));
}
BENCHMARK(BM_DecodeThreads)
    ->ArgNames({"threads", "busy"})
    ->ArgsProduct({{1, 2, 4, 8, 0}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Every real model in the models folder, when there is one.
void register_real_models() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(platform::data_dir() / "models", ec)) {
    const std::filesystem::path path = entry.path();
    if (path.extension() != ".bin") continue;
    benchmark::RegisterBenchmark(("BM_Transcribe/" + path.filename().string()).c_str(),
                                 [path](benchmark::State& s) { transcribe(s, path); })
        ->Arg(5)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_real_models();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(scratch(), ec);
  return 0;
}
