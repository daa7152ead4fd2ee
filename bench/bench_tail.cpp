// Transcript tailing costs: the first read of a 6 MiB transcript, an idle
// pass over 20 followed agents, and polls after appends to a small and to a
// 100 MiB transcript. The data is generated in a temporary folder at start
// and removed at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "src/tail/poll.h"
#include "src/tail/worker.h"

namespace trovik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path g_root;

std::string line(const Json& j) { return dump_json(j) + "\n"; }

std::string user_text(const std::string& text) {
  return line({{"type", "user"}, {"message", {{"role", "user"}, {"content", text}}}});
}
std::string assistant_turns(int i) {
  Json content = Json::array({{{"type", "thinking"}, {"thinking", std::string(400, 't')}},
                              {{"type", "text"}, {"text", "Looking at the failing test number " + std::to_string(i)}},
                              {{"type", "tool_use"},
                               {"name", "Bash"},
                               {"input", {{"command", "npm test -- --grep case" + std::to_string(i)}}}}});
  return line({{"type", "assistant"}, {"message", {{"role", "assistant"}, {"content", content}}}});
}
// A tool result: a user line that yields no turn but must be parsed.
std::string tool_result(std::size_t bytes) {
  Json content = Json::array({{{"type", "tool_result"}, {"tool_use_id", "toolu_1"}, {"content", std::string(bytes, 'r')}}});
  return line({{"type", "user"}, {"message", {{"role", "user"}, {"content", content}}}});
}
std::string progress_line() { return line({{"type", "progress"}, {"data", std::string(300, 'p')}}); }

// A Claude Code transcript of at least `size` bytes; `turn_every` controls how
// many lines pass between conversation lines.
std::string claude_transcript(std::size_t size, int turn_every) {
  std::string out;
  for (int i = 0; out.size() < size; ++i) {
    if (i % turn_every == 0) {
      out += user_text("please fix case " + std::to_string(i));
      out += assistant_turns(i);
    }
    out += tool_result(1500 + (i * 37) % 3000);
    out += progress_line();
  }
  return out;
}

void write_file(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(data.data(), static_cast<std::streamsize>(data.size()));
}

TailState by_path(const fs::path& p, TranscriptKind kind = TranscriptKind::claude) {
  return TailState(TailTarget{AgentSession{AgentSession::Kind::path, p.string()}, "w1:p1", "/w", kind, false});
}

TranscriptHomes homes() { return {g_root / "claude", g_root / "codex"}; }

// The first read of a transcript larger than 6 MiB: its last 6 MiB.
void BM_FirstRead6MiB(benchmark::State& state) {
  const int turn_every = static_cast<int>(state.range(0));
  const fs::path file = g_root / ("first-" + std::to_string(turn_every) + ".jsonl");
  if (!fs::exists(file)) write_file(file, claude_transcript(kFirstReadBytes + 512 * 1024, turn_every));
  TailContext context{homes(), {}, {}};
  std::size_t turns = 0;
  for (auto _ : state) {
    TailState tail = by_path(file);
    benchmark::DoNotOptimize(tail_poll(tail, context, TailClock::now()));
    turns = tail.turns->size();
  }
  state.counters["turns"] = static_cast<double>(turns);
  state.counters["MiB_read/iter"] =
      static_cast<double>(context.io.bytes_read) / static_cast<double>(state.iterations()) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFirstReadBytes));
}
BENCHMARK(BM_FirstRead6MiB)->Arg(1)->Arg(50)->Arg(1000000)->ArgName("turn_every")->Unit(benchmark::kMillisecond);

// 20 followed agents (8 Claude by session path, 6 Claude guessed, 6 Codex
// guessed), nothing new in any file. Arg 0: within the rescan interval; arg 1:
// every pass is 5 s later, so every tail also looks for its file again.
void BM_IdlePass20(benchmark::State& state) {
  const bool rescan = state.range(0) != 0;
  TailRequest request;
  const fs::path claude = g_root / "claude/projects";
  const fs::path codex = g_root / "codex/sessions";
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    if (i < 8) {
      const fs::path p = g_root / "idle" / (n + ".jsonl");
      write_file(p, claude_transcript(64 * 1024, 3));
      request.push_back({AgentSession{AgentSession::Kind::path, p.string()}, "p" + n, "/w/s" + n,
                         TranscriptKind::claude, false});
    } else if (i < 14) {
      for (int f = 0; f < 10; ++f) write_file(claude / ("-w-c" + n) / ("s" + std::to_string(f) + ".jsonl"), user_text("x"));
      request.push_back({std::nullopt, "p" + n, "/w/c" + n, TranscriptKind::claude, true});
    } else {
      request.push_back({std::nullopt, "p" + n, "/w/x" + n, TranscriptKind::codex, true});
    }
  }
  // 14 day folders of 20 Codex sessions each.
  for (int d = 1; d <= 14; ++d) {
    char day[32];
    std::snprintf(day, sizeof day, "2025/03/%02d", d);
    for (int f = 0; f < 20; ++f) {
      const std::string cwd = "/w/x" + std::to_string(14 + (d + f) % 6);
      write_file(codex / day / ("rollout-" + std::to_string(f) + ".jsonl"),
                 line({{"type", "session_meta"}, {"payload", {{"cwd", cwd}}}}) + user_text("y"));
    }
  }

  auto [tx, rx] = make_channel<TailUpdate>();
  TailSet tails(homes());
  tails.apply(request);
  auto now = TailClock::time_point{} + 1000s;
  (void)tails.poll(now, tx);  // first reads
  while (rx.try_recv()) {
  }
  const TailIoStats before = tails.context().io;
  const std::size_t cwd_reads_before = tails.context().cache.files_read();
  for (auto _ : state) {
    if (rescan) now += kRescanInterval;
    benchmark::DoNotOptimize(tails.poll(now, tx));
  }
  const auto per_pass = [&](std::uint64_t n) { return static_cast<double>(n) / static_cast<double>(state.iterations()); };
  state.counters["opens/pass"] = per_pass(tails.context().io.opens - before.opens);
  state.counters["reads/pass"] = per_pass(tails.context().io.reads - before.reads);
  state.counters["session_file_reads/pass"] = per_pass(tails.context().cache.files_read() - cwd_reads_before);
  state.counters["updates"] = static_cast<double>(rx.try_recv() ? 1 : 0);
}
BENCHMARK(BM_IdlePass20)->Arg(0)->Arg(1)->ArgName("rescan")->Unit(benchmark::kMicrosecond);

// A poll after `append` bytes were added to a followed transcript of `size`
// MiB: only the poll is timed.
void BM_AppendThenPoll(benchmark::State& state) {
  const auto size_mib = static_cast<std::size_t>(state.range(0));
  const auto append = static_cast<std::size_t>(state.range(1));
  const fs::path file = g_root / ("grow-" + std::to_string(size_mib) + ".jsonl");
  {
    const std::string block = claude_transcript(1024 * 1024, 5);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0; written < size_mib * 1024 * 1024; written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  std::string chunk;
  for (int i = 0; chunk.size() < append; ++i) chunk += (i % 2 ? assistant_turns(i) : tool_result(900));
  chunk.resize(append);  // cut mid-line: the rest waits in the pending line

  TailContext context{homes(), {}, {}};
  TailState tail = by_path(file);
  auto now = TailClock::time_point{} + 1000s;
  (void)tail_poll(tail, context, now);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const auto read_before = context.io.bytes_read;
  for (auto _ : state) {
    if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) state.SkipWithError("write");
    now += 1s;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(tail_poll(tail, context, now));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  ::close(fd);
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
  state.counters["bytes_read/poll"] =
      static_cast<double>(context.io.bytes_read - read_before) / static_cast<double>(state.iterations());
  fs::remove(file);
}
BENCHMARK(BM_AppendThenPoll)
    ->ArgNames({"file_MiB", "append"})
    ->Args({1, 1024})
    ->Args({100, 1024})
    ->Args({1, 64 * 1024})
    ->Args({100, 64 * 1024})
    ->Args({1, 1024 * 1024})
    ->Args({100, 1024 * 1024})
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trovik

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "trovik-bench-tail-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  trovik::g_root = pattern;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(trovik::g_root, ec);
  return 0;
}
