// window_latency: how long a status change takes from the multiplexer to the
// screen, on the real window shell with the real application object, against
// an in-process test multiplexer that serves 50 agents. Run it under X (Xvfb).
//
// A driver thread waits until the herd is live, then, at random moments (so
// that events fall anywhere between two 33 ms repaints), flips one agent's
// status and pushes the "pane.agent_status_changed" event. The clock starts
// just before the multiplexer writes the event line on the subscription
// socket. It stops twice in the frame that shows the change: when the frame's
// logic finds the new status in the herd, and when that frame's buffer swap
// has returned (the linker's --wrap puts a hook around SDL_GL_SwapWindow).
//
// Before the rounds it also measures the idle bar: frames a second, and the
// main thread's CPU time per frame, for the application's logic and drawing
// alone and for the whole frame (with ImGui's GL renderer and the swap).
//
// usage: window_latency [ROUNDS]   (default 40)

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/herd/herd_ops.h"
#include "src/gui/shell.h"
#include "src/shade/app.h"
#include "src/shade/ui/gui_app.h"
#include "tests/support/many_agents.h"
#include "tests/support/test_mux.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace trovik;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// What the main thread and the driver share, under one lock.
struct Probe {
  std::mutex lock;
  std::condition_variable changed;
  bool ready = false;  // the herd is live with all its agents
  // The round in flight.
  bool armed = false;
  std::string pane, word;
  Clock::time_point written;
  std::optional<Clock::time_point> applied, swapped;
  bool shown_this_frame = false;
  // Idle figures, counted while `counting`.
  bool counting = false;
  long frames = 0;
  double frame_cpu = 0, app_cpu = 0;
  double last_swap_cpu = -1;
};

Probe probe;

// The application object with the probe's checks around its two calls.
class ProbeApp final : public GuiApp {
 public:
  explicit ProbeApp(std::unique_ptr<ShadeGuiApp> app, std::size_t agents) : app_(std::move(app)), agents_(agents) {}

  void logic(GuiContext& gui) override {
    const double cpu0 = thread_cpu_seconds();
    app_->logic(gui);
    const auto now = Clock::now();
    app_cpu_ = thread_cpu_seconds() - cpu0;
    std::lock_guard g(probe.lock);
    const Herd& herd = app_->app().herd;
    if (!probe.ready && herd.state.kind == TavroState::Kind::up && herd.agents.size() == agents_) {
      probe.ready = true;
      probe.changed.notify_all();
    }
    if (probe.armed && !probe.applied) {
      const Agent* agent = find_agent(herd, probe.pane);
      if (agent != nullptr && status_name(agent->status) == probe.word) {
        probe.applied = now;
        probe.shown_this_frame = true;
      }
    }
  }

  void ui(GuiContext& gui) override {
    const double cpu0 = thread_cpu_seconds();
    app_->ui(gui);
    app_cpu_ += thread_cpu_seconds() - cpu0;
    std::lock_guard g(probe.lock);
    if (probe.counting) probe.app_cpu += app_cpu_;
  }

 private:
  std::unique_ptr<ShadeGuiApp> app_;
  std::size_t agents_;
  double app_cpu_ = 0;
};

struct Summary {
  double min = 0, median = 0, p90 = 0, max = 0;
};

Summary summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  const auto at = [&](double q) {
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
  };
  return {v.front(), at(0.5), at(0.9), v.back()};
}

void print_summary(const char* name, const std::vector<double>& ms) {
  const Summary s = summarise(ms);
  std::printf("%s min %.2f median %.2f p90 %.2f max %.2f (n=%zu)\n", name, s.min, s.median, s.p90, s.max, ms.size());
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void quit_window() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// The driver: idle figures first, then the rounds; ends the window.
void drive(testing::TestMux& mux, const testing::ManyAgents& herd, int rounds, bool& ok) {
  ok = false;
  {
    std::unique_lock g(probe.lock);
    if (!probe.changed.wait_for(g, std::chrono::seconds(20), [] { return probe.ready; })) {
      std::fprintf(stderr, "window_latency: the herd did not come up within 20 s\n");
      quit_window();
      return;
    }
  }
  if (!mux.wait_for_subscribers(1, std::chrono::seconds(10))) {
    std::fprintf(stderr, "window_latency: no event subscription within 10 s\n");
    quit_window();
    return;
  }
  // Let the start-up reads and any renewed subscription settle.
  std::this_thread::sleep_for(std::chrono::seconds(2));

  {
    std::lock_guard g(probe.lock);
    probe.counting = true;
  }
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  {
    std::lock_guard g(probe.lock);
    probe.counting = false;
    const double seconds = std::chrono::duration<double>(Clock::now() - idle_start).count();
    const double frames = static_cast<double>(std::max(1L, probe.frames));
    std::printf("idle_frames_per_s %.1f\n", static_cast<double>(probe.frames) / seconds);
    std::printf("idle_app_cpu_per_frame_ms %.3f\n", probe.app_cpu / frames * 1e3);
    std::printf("idle_frame_cpu_per_frame_ms %.3f\n", probe.frame_cpu / frames * 1e3);
  }

  // Agents that are neither blocked nor done flip between working and idle.
  std::vector<std::string> panes;
  for (const Json& pane : herd.panes) {
    const std::string status = pane["agent_status"];
    if (status == "working" || status == "idle") panes.push_back(pane["pane_id"]);
  }
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_ms(150, 400);
  std::vector<double> to_logic, to_swap;
  int missed = 0;
  for (int round = 0; round < rounds; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
    const std::string& pane = panes[static_cast<std::size_t>(round) % panes.size()];
    const auto agents = mux.panes();
    const auto it = std::ranges::find_if(agents, [&](const Json& p) { return p["pane_id"] == pane; });
    const std::string word = it != agents.end() && (*it)["agent_status"] == "working" ? "idle" : "working";
    mux.set_status(pane, word);
    {
      std::lock_guard g(probe.lock);
      probe.pane = pane;
      probe.word = word;
      probe.applied.reset();
      probe.swapped.reset();
      probe.shown_this_frame = false;
      probe.written = Clock::now();
      probe.armed = true;
    }
    mux.push_event("pane.agent_status_changed", Json{{"pane_id", pane}, {"agent_status", word}});
    std::unique_lock g(probe.lock);
    if (probe.changed.wait_for(g, std::chrono::seconds(2), [] { return probe.swapped.has_value(); })) {
      to_logic.push_back(ms_between(probe.written, *probe.applied));
      to_swap.push_back(ms_between(probe.written, *probe.swapped));
    } else {
      ++missed;
    }
    probe.armed = false;
  }
  print_summary("latency_event_to_logic_ms", to_logic);
  print_summary("latency_event_to_swap_ms", to_swap);
  std::printf("latency_missed %d (not shown within 2 s)\n", missed);
  std::fflush(stdout);
  ok = missed == 0 && !to_swap.empty();
  quit_window();
}

}  // namespace

// The hook around the shell's buffer swap (linked with --wrap).
extern "C" void __real_SDL_GL_SwapWindow(SDL_Window* window);
extern "C" void __wrap_SDL_GL_SwapWindow(SDL_Window* window) {
  __real_SDL_GL_SwapWindow(window);
  const auto now = Clock::now();
  const double cpu = thread_cpu_seconds();
  std::lock_guard g(probe.lock);
  if (probe.counting && probe.last_swap_cpu >= 0) {
    ++probe.frames;
    probe.frame_cpu += cpu - probe.last_swap_cpu;
  }
  probe.last_swap_cpu = cpu;
  if (probe.shown_this_frame) {
    probe.shown_this_frame = false;
    probe.swapped = now;
    probe.changed.notify_all();
  }
}

int main(int argc, char** argv) {
  int rounds = 40;
  if (argc > 1) {
    const std::string_view arg = argv[1];
    const auto parsed = std::from_chars(arg.data(), arg.data() + arg.size(), rounds);
    if (parsed.ec != std::errc() || parsed.ptr != arg.data() + arg.size() || rounds < 1) {
      std::fprintf(stderr, "usage: window_latency [ROUNDS]\n");
      return 2;
    }
  }
  testing::TestMux mux;
  const testing::ManyAgents herd = testing::many_agents(50);
  mux.set_workspaces(herd.workspaces);
  mux.set_panes(herd.panes);
  for (const auto& [pane, text] : herd.screens) mux.set_screen(pane, text);
  setenv("TAVRO_SOCKET_PATH", mux.socket_path().c_str(), 1);

  bool ok = false;
  std::thread driver;
  auto make_app = [&](GuiContext& gui) -> std::unique_ptr<GuiApp> {
    auto app = make_gui_app(gui, LaunchOptions{}, {ShadeSettings{}});
    driver = std::thread([&] { drive(mux, herd, rounds, ok); });
    return std::make_unique<ProbeApp>(std::move(app), herd.panes.size());
  };
  auto ran = run_gui("TROVIK", trovik_window(), make_app);
  if (driver.joinable()) driver.join();
  if (!ran) {
    std::fprintf(stderr, "window_latency: %s\n", ran.error().c_str());
    return 1;
  }
  return ok ? 0 : 1;
}
