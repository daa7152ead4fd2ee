// CPU time of one frame of the bar without a window: ImGui's new frame, the
// application's logic, its drawing in the shell's root window and ImGui's
// Render down to the draw lists, on a headless copy of the shell's frame.
// With the demo herd and with 50 agents from the multiplexer, folded, as the
// bar idles. What the GL driver does with the draw lists is measured on real
// windows by scripts/measure-window.
//
// The counters split a frame: logic_us and ui_us are the application's two
// calls; the rest is ImGui's NewFrame and Render. draw_calls, vertices,
// triangles and pixels (painted, overdraw counted: what a software renderer
// pays for) describe what the last frame hands the GL renderer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "core/herd/herd_ops.h"
#include "src/gui/headless.h"
#include "src/gui/window.h"
#include "src/shade/app.h"
#include "src/shade/ui/gui_app.h"
#include "src/tail/worker.h"
#include "src/tavro/messages.h"
#include "tests/support/many_agents.h"

namespace trovik {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrame = 0.033;  // the bar's repaint interval

enum class HerdKind { demo, agents50 };

// The application object, with its two calls timed.
class TimedApp final : public GuiApp {
 public:
  std::unique_ptr<ShadeGuiApp> app;
  Clock::duration logic_time{}, ui_time{};

  void logic(GuiContext& gui) override {
    const auto start = Clock::now();
    app->logic(gui);
    logic_time += Clock::now() - start;
  }
  void ui(GuiContext& gui) override {
    const auto start = Clock::now();
    app->ui(gui);
    ui_time += Clock::now() - start;
  }
};

// The shell's frame with the app made as trovik makes it: "--demo", or a
// live herd of 50 agents as the multiplexer's first agent list and screen
// reads leave it. The live herd has its feeds' queues, which an idle frame
// finds empty, and a real transcript tail thread (with no transcript folders).
struct Rig {
  HeadlessGui shell;
  TimedApp timed;
  double now = 0;
  std::optional<TavroUpdateSender> updates;
  std::optional<TavroRequestReceiver> requests;

  explicit Rig(HerdKind kind) : shell(trovik_window().inner_size, trovik_window().fonts) {
    LaunchOptions options;
    options.demo = true;
    timed.app = make_gui_app(shell.gui(), options, {ShadeSettings{}});
    ShadeApp& app = timed.app->app();
    if (kind == HerdKind::agents50) {
      app.herd = Herd{};
      app.herd.state = TavroState::up("0.0-test");
      const testing::ManyAgents many = testing::many_agents(50);
      sync_agents(app.herd, Json(many.panes), 0.0);
      std::uint64_t revision = 0;
      for (const auto& [pane, text] : many.screens) set_agent_screen(app.herd, pane, text, ++revision, 40);
      auto [requests_tx, requests_rx] = make_channel<TavroRequest>();
      auto [updates_tx, updates_rx] = make_channel<TavroUpdate>();
      LiveFeed live;
      live.requests = std::move(requests_tx);
      live.updates = std::move(updates_rx);
      requests = std::move(requests_rx);
      updates = std::move(updates_tx);
      TailWorkerOptions tail_options;
      tail_options.homes = TranscriptHomes{};
      live.tail = TailWorker::start([] {}, tail_options);
      app.feed.mode = std::move(live);
    }
    // The first frames build the fonts at the app's zoom.
    for (int i = 0; i < 3; ++i) frame();
    timed.logic_time = timed.ui_time = {};
  }

  ImDrawData* frame() {
    now += kFrame;
    ImDrawData* data = shell.frame(timed, now);
    benchmark::DoNotOptimize(data);
    if (requests) {
      while (requests->try_recv()) {
      }
    }
    return data;
  }
};

// What the frame hands the GL renderer: the renderer's and the driver's work
// grows with these.
void report_draw_data(benchmark::State& state, const ImDrawData& data) {
  int commands = 0;
  double area = 0;  // in framebuffer pixels, overdraw counted
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    commands += list.CmdBuffer.Size;
    for (int k = 0; k + 2 < list.IdxBuffer.Size; k += 3) {
      const ImVec2 a = list.VtxBuffer[list.IdxBuffer[k]].pos;
      const ImVec2 b = list.VtxBuffer[list.IdxBuffer[k + 1]].pos;
      const ImVec2 c = list.VtxBuffer[list.IdxBuffer[k + 2]].pos;
      area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    }
  }
  state.counters["draw_calls"] = commands;
  state.counters["pixels"] = area * data.FramebufferScale.x * data.FramebufferScale.y;
  state.counters["vertices"] = data.TotalVtxCount;
  state.counters["triangles"] = data.TotalIdxCount / 3;
}

void report(benchmark::State& state, const TimedApp& timed) {
  const auto per_frame = [&](Clock::duration d) {
    return benchmark::Counter(std::chrono::duration<double, std::micro>(d).count() /
                              static_cast<double>(state.iterations()));
  };
  state.counters["logic_us"] = per_frame(timed.logic_time);
  state.counters["ui_us"] = per_frame(timed.ui_time);
}

void BM_frame(benchmark::State& state) {
  const auto kind = static_cast<HerdKind>(state.range(0));
  state.SetLabel(kind == HerdKind::demo ? "demo herd" : "50 agents");
  Rig rig(kind);
  for (auto _ : state) rig.frame();
  report(state, rig.timed);
  report_draw_data(state, *rig.frame());
}
BENCHMARK(BM_frame)
    ->Arg(static_cast<int>(HerdKind::demo))
    ->Arg(static_cast<int>(HerdKind::agents50))
    ->Unit(benchmark::kMicrosecond);

// A busy frame: one status event from the multiplexer's subscription reaches
// the frame through the update queue, as the event thread sends it.
void BM_frame_with_status_event(benchmark::State& state) {
  state.SetLabel("50 agents");
  Rig rig(HerdKind::agents50);
  const std::string pane = testing::many_agents(50).panes[1]["pane_id"];
  bool working = false;
  for (auto _ : state) {
    working = !working;
    const Json event{{"event", "pane.agent_status_changed"},
                     {"data", {{"pane_id", pane}, {"agent_status", working ? "idle" : "working"}}}};
    (void)rig.updates->send(TavroUpdate::Event{event});
    rig.frame();
  }
  report(state, rig.timed);
}
BENCHMARK(BM_frame_with_status_event)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trovik

int main(int argc, char** argv) {
  {
    // The size of the shell's glyph atlas at zoom 1: the GL driver keeps it
    // as an RGBA texture.
    const trovik::HeadlessGui shell(trovik::trovik_window().inner_size, trovik::trovik_window().fonts);
    const ImFontAtlas& atlas = shell.atlas();
    benchmark::AddCustomContext("glyph_atlas",
                                std::to_string(atlas.TexWidth) + "x" + std::to_string(atlas.TexHeight) + " px");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
