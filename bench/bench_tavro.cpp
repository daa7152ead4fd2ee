// One multiplexer call round trip over the Unix socket, connect included:
// connect, write the request, start the reply reader, read the reply, close.

#include "src/tavro/conn.h"
#include "tests/support/test_mux.h"

#include <benchmark/benchmark.h>

namespace {

// The test multiplexer is started once, outside the timed loop, so only the calls made inside the
// loop are measured.
void BM_TavroPingRoundTrip(benchmark::State& state) {
  trovik::testing::TestMux mux;
  const trovik::Json params = trovik::Json::object();
  for (auto _ : state) {
    auto result = trovik::tavro_request(mux.socket_path(), "ping", params, 10);
    // A failed call marks the benchmark as skipped with the error's text instead of recording a
    // time for it.
    if (!result) state.SkipWithError(result.error().text.c_str());
    benchmark::DoNotOptimize(result);
  }
}
// Five repetitions, reported only as their aggregates (mean, median, spread) rather than run by
// run.
BENCHMARK(BM_TavroPingRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TavroReadRoundTrip(benchmark::State& state) {
  trovik::testing::TestMux mux;
  mux.set_panes({trovik::Json{{"pane_id", "w1:p1"}, {"agent_status", "working"}}});
  // A 48 by 80 screen, 3840 bytes of 'x', gives agent.read a full screen to return for the 48
  // lines asked for below.
  mux.set_screen("w1:p1", std::string(48 * 80, 'x'));
  const trovik::Json params = {{"target", "w1:p1"}, {"source", "recent_unwrapped"}, {"lines", 48},
                               {"format", "text"}, {"strip_ansi", true}};
  for (auto _ : state) {
    auto result = trovik::tavro_request(mux.socket_path(), "agent.read", params, 10);
    if (!result) state.SkipWithError(result.error().text.c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_TavroReadRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
