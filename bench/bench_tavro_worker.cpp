// The worker's poll cycle with 50 agents against the test multiplexer over a
// real Unix socket: one agent.list and 50 agent.read calls, each on a
// connection of its own, until every screen has reached the main thread.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "src/tavro/messages.h"
#include "src/tavro/shared.h"
#include "src/tavro/worker.h"
#include "tests/support/test_mux.h"

namespace {

using namespace trovik;

// Each cycle makes kAgents agent.read calls plus one agent.list, which is the calls_per_cycle
// counter below.
constexpr int kAgents = 50;

void BM_WorkerPollCycle50Agents(benchmark::State& state) {
  testing::TestMux mux;
  std::vector<Json> panes;
  std::vector<std::string> ids;
  for (int i = 0; i < kAgents; ++i) {
    // Ten workspaces of five panes each: i = 7 gives workspace 7 / 5 + 1 = 2 and pane 7 % 5 + 1 =
    // 3, so "w2:p3".
    const std::string id = "w" + std::to_string(i / 5 + 1) + ":p" + std::to_string(i % 5 + 1);
    ids.push_back(id);
    // Every agent whose index is a multiple of 3 is listed as blocked, 17 of the 50, and the rest
    // as working.
    panes.push_back(Json{{"pane_id", id},
                         {"workspace_id", "w" + std::to_string(i / 5 + 1)},
                         {"agent", "claude"},
                         {"agent_status", i % 3 == 0 ? "blocked" : "working"},
                         {"cwd", "/work/project" + std::to_string(i)}});
  }
  mux.set_panes(panes);
  for (int i = 0; i < kAgents; ++i) {
    std::string screen;
    for (int line = 0; line < 40; ++line) screen += "line " + std::to_string(line) + " of agent " + ids[i] + "\n";
    // Each screen is 40 numbered lines followed by a yes/no prompt.
    screen += "Do you want to proceed?\n❯ 1. Yes\n  2. No\n";
    mux.set_screen(ids[i], screen);
  }

  // Only the requests drive the polls: the timed ones are pushed far out.
  TavroOptions options;
  options.timings.agents_every = 3600;
  options.timings.screens_every = 3600;
  options.timings.integrations_every = 3600;
  auto [tx, rx] = make_channel<TavroRequest>();
  auto [utx, urx] = make_channel<TavroUpdate>();
  auto shared = std::make_shared<TavroShared>();
  // The lambda captures mux, utx, shared and options by reference; the jthread is declared after
  // them, so on any return, the early ones included, it is stopped and joined before they are
  // destroyed.
  std::jthread worker([&, rx = std::move(rx)](std::stop_token stop) mutable {
    run_tavro_worker(mux.socket_path(), std::move(rx), utx, shared, [] {}, options, std::move(stop));
  });
  // Before timing starts, updates are discarded until a State update reports up; five seconds
  // without any update skips the benchmark.
  for (;;) {
    auto u = urx.recv_for(std::chrono::seconds(5));
    if (!u) {
      state.SkipWithError("the worker did not come up");
      return;
    }
    if (const auto* s = std::get_if<TavroUpdate::State>(&u->value); s && s->state.kind == TavroState::Kind::up) break;
  }

  for (auto _ : state) {
    (void)tx.send(TavroRequest::ReadScreens{ids});
    int screens = 0;
    bool listed = false;
    // The cycle is done only once 50 Screen updates and at least one Agents update have arrived,
    // in any order; other kinds of update are ignored.
    while (screens < kAgents || !listed) {
      auto u = urx.recv_for(std::chrono::seconds(5));
      if (!u) {
        state.SkipWithError("a poll cycle did not finish");
        return;
      }
      if (std::holds_alternative<TavroUpdate::Screen>(u->value)) ++screens;
      if (std::holds_alternative<TavroUpdate::Agents>(u->value)) listed = true;
    }
  }
  state.counters["calls_per_cycle"] = kAgents + 1;
  // Also done by the jthread's destructor; calling it here begins the worker's shutdown as soon as
  // the loop ends.
  worker.request_stop();
}
BENCHMARK(BM_WorkerPollCycle50Agents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
