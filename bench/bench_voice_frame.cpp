// The main thread's frames while V is held: the whole application (logic and
// drawing, headless) with a real listener on SDL's disk audio driver and the
// tiny test model, one hold of V per iteration. longest_ms is the longest
// frame from the press until the take is with the transcriber (the target is
// under 5 ms); decoding_ms the longest while the transcriber works beside it.
// The _cpu_ms counters are the main thread's own CPU time in those frames:
// on a busy machine the wall time also holds the time the thread waited for a
// processor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <time.h>

#include "src/gui/headless.h"
#include "src/gui/window.h"
#include "src/shade/app.h"
#include "src/shade/ui/gui_app.h"
#include "src/shade/ui/gui_host.h"
#include "tests/support/tiny_model.h"

namespace trovik {
namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

struct Worst {
  double wall = 0, cpu = 0;
};

// The shell's host with V held or not, as the test decides.
class HoldHost final : public UiHost {
 public:
  HoldHost(GuiContext& gui, bool v) : inner_(gui), v_(v) {}
  [[nodiscard]] double now() const override { return inner_.now(); }
  [[nodiscard]] std::span<const GuiEvent> events() const override { return inner_.events(); }
  [[nodiscard]] bool widget_has_keyboard_focus() const override { return false; }
  [[nodiscard]] bool key_down(Key key) const override { return key == Key::v && v_; }
  void send(WindowCommand command) override { inner_.send(std::move(command)); }
  void request_repaint_after(double seconds) override { inner_.request_repaint_after(seconds); }
  [[nodiscard]] WakeUi wake_ui() const override { return inner_.wake_ui(); }
  [[nodiscard]] float zoom() const override { return inner_.zoom(); }
  void set_zoom(float zoom) override { inner_.set_zoom(zoom); }
  void apply_visuals(const Palette& palette, const TextInks& inks) override { inner_.apply_visuals(palette, inks); }
  void copy_text(const std::string& text) override { inner_.copy_text(text); }
  [[nodiscard]] std::expected<Texture, std::string> load_texture(std::string_view name,
                                                                 const RgbaImage& image) override {
    return inner_.load_texture(name, image);
  }

 private:
  GuiHost inner_;
  bool v_;
};

class HoldApp final : public GuiApp {
 public:
  std::unique_ptr<ShadeGuiApp> app;
  bool v = false;
  void logic(GuiContext& gui) override {
    HoldHost host(gui, v);
    shade_logic(app->app(), host);
  }
  void ui(GuiContext& gui) override { app->ui(gui); }
};

void BM_FramesWhileHoldingV(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "trovik-bench-voice-frame";
  std::filesystem::create_directories(dir);
  const std::filesystem::path model = dir / "ggml-tiny-test.en.bin";
  (void)testing::write_tiny_model(model);
  std::ofstream(dir / "mic.raw", std::ios::binary) << std::string(48'000 * 4 * 4, '\0');
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILEIN", (dir / "mic.raw").c_str(), 1);

  HeadlessGui shell(trovik_window().inner_size, trovik_window().fonts);
  HoldApp hold;
  LaunchOptions options;
  options.demo = true;
  hold.app = make_gui_app(shell.gui(), options, {ShadeSettings{}});
  ShadeApp& app = hold.app->app();
  app.config.voice.talk = true;
  app.config.voice.model = model;

  const Clock::time_point start = Clock::now();
  const auto secs = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  Worst longest, decoding;
  const auto frame = [&](Worst& worst) {
    const Clock::time_point t0 = Clock::now();
    const double cpu0 = thread_cpu_ms();
    benchmark::DoNotOptimize(shell.frame(hold, secs()));
    worst.cpu = std::max(worst.cpu, thread_cpu_ms() - cpu0);
    worst.wall = std::max(worst.wall, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  };
  for (int i = 0; i < 3; ++i) frame(decoding);  // fonts built
  decoding = {};
  for (auto _ : state) {
    hold.v = true;
    const double pressed = secs();
    while (secs() < pressed + 1.5) frame(longest);
    hold.v = false;
    while (!app.voice.state.transcribing) frame(longest);
    while (app.voice.state.transcribing) frame(decoding);
  }
  state.counters["longest_ms"] = longest.wall;
  state.counters["longest_cpu_ms"] = longest.cpu;
  state.counters["decoding_ms"] = decoding.wall;
  state.counters["decoding_cpu_ms"] = decoding.cpu;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FramesWhileHoldingV)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace trovik

BENCHMARK_MAIN();
