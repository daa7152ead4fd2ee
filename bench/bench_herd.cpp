// Herd operations at the sizes the per-frame logic meets: a 40-line screen
// read for its question, and an agent list of 200 panes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/herd/attention.h"
#include "core/herd/herd_ops.h"
#include "core/herd/screen.h"

namespace {

using trovik::Json;

// A permission prompt at the bottom of a busy 40-line pane.
std::vector<std::string> prompt_screen() {
  std::vector<std::string> lines;
  // Each pass adds two lines, so the loop stops at exactly 26 lines after i = 12 (13 passes). With
  // the 14 prompt lines below, that makes the 40 lines the benchmarks are named for.
  for (int i = 0; lines.size() < 26; ++i) {
    lines.push_back("⏺ Read " + std::to_string(i) + " files (ctrl+o to expand)");
    lines.push_back("  ⎿  src/module_" + std::to_string(i) + ".ts — 120 lines, nothing unusual found here");
  }
  // The prompt ends in blank rows, as a pane's bottom does, so the question sits above the
  // screen's last line, not on it.
  for (const char* line : {"", "────────────────────────────────────────────────────────────────────────────────",
                           " Bash command", "", "   bunx wrangler deploy --env staging",
                           "   Deploy the dashboard to the staging environment", "", " Do you want to proceed?",
                           " ❯ 1. Yes", "   2. Yes, and don't ask again for bunx wrangler commands in this project",
                           "   3. No, and tell Claude what to do differently (esc)", "",
                           " Esc to cancel · Tab to amend", ""}) {
    lines.emplace_back(line);
  }
  return lines;
}

void BM_ScreenQuestion40(benchmark::State& state) {
  const std::vector<std::string> lines = prompt_screen();
  // The lines are built once, outside the loop, so only screen_question itself is timed.
  for (auto _ : state) benchmark::DoNotOptimize(trovik::screen_question(lines));
}
BENCHMARK(BM_ScreenQuestion40);

void BM_QuestionText40(benchmark::State& state) {
  trovik::Agent agent;
  agent.pane_id = "w1:p1";
  // The same 40 lines, held as an Agent's screen, so this times question_text's path from an
  // agent.
  agent.screen = prompt_screen();
  for (auto _ : state) benchmark::DoNotOptimize(trovik::question_text(agent));
}
BENCHMARK(BM_QuestionText40);

void BM_ScreenLines40(benchmark::State& state) {
  std::string text;
  // This rebuilds the screen as one raw text, with trailing spaces and a CRLF after every line,
  // and asks screen_lines for 40 lines of it.
  for (const std::string& line : prompt_screen()) text += line + "   \r\n";
  for (auto _ : state) benchmark::DoNotOptimize(trovik::screen_lines(text, 40));
}
BENCHMARK(BM_ScreenLines40);

// A tall screen shows that the screen rules stay linear in its size.
void BM_ScreenQuestionTall(benchmark::State& state) {
  std::vector<std::string> lines;
  // Every third line looks like a numbered option and the rest like questions. A rule that
  // rescanned earlier lines for each candidate would grow faster than linearly from 1000 to 10000
  // lines.
  for (int i = 0; i < state.range(0); ++i) lines.push_back(i % 3 == 0 ? "  1. option" : "why not?");
  for (auto _ : state) benchmark::DoNotOptimize(trovik::screen_question(lines));
  // Together with Complexity() below, this lets the library fit the growth in time over the two
  // sizes.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScreenQuestionTall)->Arg(1000)->Arg(10000)->Complexity();

Json pane_list(int n) {
  Json list = Json::array();
  for (int i = 0; i < n; ++i) {
    // Four panes per workspace: i = 5 gives "w1:p1", and workspace_id repeats the id's prefix.
    const std::string id = "w" + std::to_string(i / 4) + ":p" + std::to_string(i % 4);
    list.push_back({{"pane_id", id},
                    {"workspace_id", "w" + std::to_string(i / 4)},
                    {"name", "claude"},
                    {"agent", "claude"},
                    {"display_agent", "Claude Code"},
                    {"title", "✳ Refactor the billing module"},
                    {"foreground_cwd", "/home/user/src/project-" + std::to_string(i)},
                    {"cwd", "/home/user"},
                    {"tokens", {{"summary", "editing src/billing/invoice.ts"}, {"input", 12345}}},
                    {"terminal_title_stripped", "claude"},
                    {"agent_status", i % 5 == 0 ? "blocked" : "working"},
                    {"completion_seq", i},
                    {"agent_session", {{"kind", "path"}, {"value", "/home/user/.claude/projects/x/s.jsonl"}}}});
  }
  return list;
}

// The steady state: the herd already holds the 200 agents of the list.
void BM_SyncAgents200(benchmark::State& state) {
  const Json list = pane_list(200);
  trovik::Herd herd;
  // The first sync runs before the loop, so each timed call meets agents that already exist. now
  // moves on 0.25 a call, so no two syncs see the same time.
  trovik::sync_agents(herd, list, 0.0);
  double now = 1.0;
  for (auto _ : state) {
    trovik::sync_agents(herd, list, now);
    now += 0.25;
  }
  benchmark::DoNotOptimize(herd.agents.data());
}
BENCHMARK(BM_SyncAgents200);

// The first list after connecting: every agent is new.
void BM_SyncAgents200Fresh(benchmark::State& state) {
  const Json list = pane_list(200);
  for (auto _ : state) {
    // A new Herd each iteration, so its making and freeing are timed along with the sync.
    trovik::Herd herd;
    trovik::sync_agents(herd, list, 0.0);
    benchmark::DoNotOptimize(herd.agents.data());
  }
}
BENCHMARK(BM_SyncAgents200Fresh);

void BM_AttentionOrder200(benchmark::State& state) {
  trovik::Herd herd;
  trovik::sync_agents(herd, pane_list(200), 0.0);
  // (i * 37) % 101 scatters the since values over 0..100 out of order. For example, i = 3 gives
  // 10. Past i = 100 they repeat, so the ordering also meets ties.
  for (std::size_t i = 0; i < herd.agents.size(); ++i) herd.agents[i].since = static_cast<double>((i * 37) % 101);
  for (auto _ : state) benchmark::DoNotOptimize(trovik::attention_order(herd));
}
BENCHMARK(BM_AttentionOrder200);

}  // namespace

BENCHMARK_MAIN();
