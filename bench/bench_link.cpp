// The relay link's work per inbox: sealing a 200 KB inbox, opening it, and
// shrinking a 2 MB inbox under the relay's limit.

#include <benchmark/benchmark.h>

#include <string>

#include "core/base/json.h"
#include "src/link/seal.h"
#include "src/link/shrink.h"

namespace trovik {
namespace {

LinkKey bench_key() {
  LinkKey k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return k;
}

// An inbox of `agents` agents, each with 30 turns of `turn_bytes` and a
// 40-line screen; half of them need the user.
std::string inbox(int agents, std::size_t turn_bytes) {
  Json list = Json::array();
  for (int a = 0; a < agents; ++a) {
    Json turns = Json::array();
    for (int t = 0; t < 30; ++t) {
      turns.push_back({{"role", t % 2 ? "assistant" : "user"}, {"text", std::string(turn_bytes, 'a' + t % 26)}});
    }
    Json screen = Json::array();
    for (int l = 0; l < 40; ++l) screen.push_back(std::string(80, '#'));
    const bool needs = a % 2 == 0;
    list.push_back({{"ask", ""}, {"choices", Json::array()}, {"label", "AGENT " + std::to_string(a)},
                    {"needs", needs}, {"pane", "w1:p" + std::to_string(a)}, {"pending", nullptr},
                    {"project", "proj"}, {"screen", screen}, {"since_secs", 12},
                    {"state", needs ? "blocked" : "working"}, {"summary", "doing things"}, {"turns", turns}});
  }
  return dump_json(Json{{"agents", list}, {"folders", Json::array()}, {"kinds", Json::array({"claude"})},
                        {"last_note", nullptr}, {"link", "tavro 1.0"}, {"link_live", true}, {"tally", "x"}});
}

// About 200 KB: the largest inbox the relay takes whole.
const std::string& inbox_200k() {
  static const std::string text = inbox(6, 1000);
  return text;
}

void BM_SealState200K(benchmark::State& state) {
  const LinkKey key = bench_key();
  const std::string& text = inbox_200k();
  for (auto _ : state) benchmark::DoNotOptimize(seal_state(key, text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["inbox_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SealState200K);

void BM_OpenMessage200K(benchmark::State& state) {
  const LinkKey key = bench_key();
  const std::string& text = inbox_200k();
  const std::string payload = *json_string(*parse_json(*seal_state(key, text)), "ct");
  for (auto _ : state) benchmark::DoNotOptimize(open_message(key, payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_OpenMessage200K);

// A 2 MB inbox shrunk all the way under the limit, then sealed: what the
// link thread does before sending such an inbox.
void BM_ShrinkAndSeal2M(benchmark::State& state) {
  const LinkKey key = bench_key();
  static const std::string text = inbox(60, 1100);
  std::size_t out = 0;
  for (auto _ : state) {
    auto shrunk = shrink_state(text);
    out = shrunk ? shrunk->size() : 0;
    if (shrunk) benchmark::DoNotOptimize(seal_state(key, *shrunk));
  }
  state.counters["inbox_bytes"] = static_cast<double>(text.size());
  state.counters["shrunk_bytes"] = static_cast<double>(out);
}
BENCHMARK(BM_ShrinkAndSeal2M)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovik

BENCHMARK_MAIN();
