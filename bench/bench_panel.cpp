// CPU time of one frame with the panel open over 50 agents from the test
// multiplexer, each with a conversation, every card open and tall: the
// heaviest panel there is. The application runs as trovik runs it (its
// logic with a live feed on a real socket, then its drawing) in a headless
// copy of the shell's frame, whose display is tall enough to show the whole
// panel, so that nothing is skipped as off screen; a second run shows it
// through a 1000-point display, as a monitor would.
//
// logic_us and ui_us split the frame between the application's two calls;
// the rest is ImGui's NewFrame and Render.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/herd/herd_ops.h"
#include "src/gui/headless.h"
#include "src/gui/window.h"
#include "src/shade/app.h"
#include "src/shade/ui/card_rows.h"
#include "src/shade/ui/gui_app.h"
#include "src/shade/ui/window_size.h"
#include "tests/support/many_agents.h"
#include "tests/support/test_mux.h"

namespace trovik {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrame = 0.033;
constexpr int kAgents = 50;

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

// A conversation of 40 turns: the user's asks, the agent's answers, tool lines.
TurnList conversation(int agent) {
  std::vector<Turn> turns;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(agent) + "." + std::to_string(i);
    switch (i % 4) {
      case 0: turns.push_back({"please look at the failing test in module " + n + " and fix it", TurnRole::user}); break;
      case 1:
      case 3:
        turns.push_back({"Reading src/module_" + n + ".cpp: the parser keeps the last token when the line ends in a "
                         "backslash, so the next line is joined to it. I will change the loop to stop at the line "
                         "end and add a test that covers a trailing backslash followed by an empty line.",
                         TurnRole::assistant});
        break;
      default: turns.push_back({"shell \u00b7 ctest --output-on-failure -R module_" + n, TurnRole::tool}); break;
    }
  }
  return make_turn_list(std::move(turns));
}

struct Rig {
  testing::TestMux mux;
  HeadlessGui shell;
  TimedApp timed;
  double now = 0;

  explicit Rig(float display_height) : shell(ImVec2(kWindowWidth, display_height), trovik_window().fonts) {
    const testing::ManyAgents many = testing::many_agents(kAgents);
    mux.set_workspaces(many.workspaces);
    mux.set_panes(many.panes);
    for (const auto& [pane, text] : many.screens) mux.set_screen(pane, text);

    LaunchOptions options;
    options.open = true;
    ShadeSettings settings;
    settings.zoom = 1.25f;  // one point a pixel
    timed.app = make_gui_app(shell.gui(), options, {settings});
    ShadeApp& app = timed.app->app();
    app.feed.mode = std::monostate{};
    app.herd = Herd{};
    if (!start_live_feed(app.feed, mux.socket_path(), [] {})) std::abort();
    app.view.expanded = true;
    timed.app->frame_ui().every_card_open_and_tall = true;

    // Until the worker has brought every agent and the blocked agents' screens.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      frame();
      std::size_t read = 0;
      for (const Agent& a : app.herd.agents) read += a.screen.empty() ? 0 : 1;
      if (app.herd.agents.size() == kAgents && read >= kAgents / 5) break;
    }
    if (app.herd.agents.size() != kAgents) std::abort();
    for (std::size_t i = 0; i < app.herd.agents.size(); ++i) {
      set_agent_turns(app.herd, app.herd.agents[i].pane_id, conversation(static_cast<int>(i)));
    }
    for (int i = 0; i < 5; ++i) frame();  // fonts, scroll areas settled
    timed.logic_time = timed.ui_time = {};
  }

  void frame() {
    now += kFrame;
    benchmark::DoNotOptimize(shell.frame(timed, now));
  }
};

void BM_open_panel(benchmark::State& state) {
  const bool whole = state.range(0) == 0;
  state.SetLabel(whole ? "50 agents, every card open and tall, all on the display"
                       : "50 agents, every card open and tall, a 1000-point display");
  // 50 tall cards, ten of them blocked with a screen area besides.
  const float height = 30 + 22 + kAgents * (26 + 444 + 28) + (kAgents / 5) * 84;
  Rig rig(whole ? height : 1000);
  for (auto _ : state) rig.frame();
  const auto per_frame = [&](Clock::duration d) {
    return benchmark::Counter(std::chrono::duration<double, std::micro>(d).count() /
                              static_cast<double>(state.iterations()));
  };
  state.counters["logic_us"] = per_frame(rig.timed.logic_time);
  state.counters["ui_us"] = per_frame(rig.timed.ui_time);
  state.counters["window_h"] = rig.timed.app->app().view.window_h;
}
BENCHMARK(BM_open_panel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trovik

int main(int argc, char** argv) {
  // The transcript tailer looks in a home of its own, not the user's.
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "trovik-bench-panel";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  unsetenv("CLAUDE_CONFIG_DIR");
  unsetenv("CODEX_HOME");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(home);
  return 0;
}
