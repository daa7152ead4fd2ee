// Transcript line parsing: the tailer feeds every line of every followed
// transcript through these parsers, and tool results can be large.

#include <benchmark/benchmark.h>

#include <string>

#include "core/transcript/transcript.h"

namespace {

// A Claude Code user line holding one tool result of about `size` bytes of
// source text (escaped quotes, line feeds, some non-ASCII), and the same
// output again in "toolUseResult", as Claude Code writes it.
std::string tool_result_line(std::size_t size) {
  // The loop stops once output reaches size, so output can exceed size by up to one repeated line.
  std::string output;
  for (int i = 0; output.size() < size; ++i) {
    // The doubled backslashes leave JSON escapes (\t, \", \n) in the text, and "Ü" adds multibyte
    // UTF-8, so the parser has to unescape the content, not just copy it.
    output += "    " + std::to_string(i) + "\\tconst label = \\\"Übersicht\\\"; // line of a file read by the tool\\n";
  }
  // The output is embedded twice, so the line is a little over twice size: Arg 16 << 10 gives a
  // line just above 32 KiB.
  return R"({"parentUuid":"3579fa66-0f5d-400c-97b8-e2fbecfeb4ba","isSidechain":false,"userType":"external",)"
         R"("cwd":"/home/me/projects/shop","sessionId":"55604662-cf2a-4331-851a-ec234028f8ca","version":"2.1.38",)"
         R"("gitBranch":"main","type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_01",)"
         R"("type":"tool_result","content":")" +
         output + R"(","is_error":false}]},"uuid":"7d48cbd2","timestamp":"2026-02-10T21:11:56.846Z",)"
                  R"("toolUseResult":{"type":"text","file":{"filePath":"/home/me/projects/shop/src/a.ts","content":")" +
         output + R"(","numLines":2000}}})";
}

// A typical assistant line: a short text and a tool call.
const std::string kAssistantLine =
    R"({"parentUuid":"1b7d717f-d6a2-46a6-8575-fa4f937450ea","isSidechain":false,"userType":"external",)"
    R"("cwd":"/home/me/projects/shop","sessionId":"55604662-cf2a-4331-851a-ec234028f8ca","version":"2.1.38",)"
    R"("gitBranch":"main","message":{"model":"claude-opus-4-6","id":"msg_01MKH1ccEGrZGNPvu8pYiiQa",)"
    R"("type":"message","role":"assistant","content":[{"type":"text","text":"Let me check the project )"
    R"(structure and try running the server to see the error."},{"type":"tool_use","id":"toolu_01FdQ8qT",)"
    R"("name":"Bash","input":{"command":"mix phx.server 2>&1 | head -80","description":"Start the server"}}],)"
    R"("stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":3,"cache_creation_input_tokens":13835,)"
    R"("cache_read_input_tokens":11515,"output_tokens":13,"service_tier":"standard"}},)"
    R"("requestId":"req_011CY15QS2LGwAeBxdfa6e1V","type":"assistant","uuid":"ed2ec700",)"
    R"("timestamp":"2026-02-10T21:11:59.186Z"})";

void BM_ClaudeToolResult(benchmark::State& state) {
  // The line is built once, outside the loop, so only parse_claude_line is timed.
  const std::string line = tool_result_line(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(trovik::parse_claude_line(line));
  // Throughput counts the whole line, both copies of the output included, not the requested size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.counters["line_bytes"] = static_cast<double>(line.size());
}
// Tool results of 16 KiB, 100 KiB and 1 MiB.
BENCHMARK(BM_ClaudeToolResult)->Arg(16 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

void BM_ClaudeAssistant(benchmark::State& state) {
  // kAssistantLine is a global constant, so nothing is built per iteration and only parsing is
  // timed.
  for (auto _ : state) benchmark::DoNotOptimize(trovik::parse_claude_line(kAssistantLine));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAssistantLine.size()));
}
BENCHMARK(BM_ClaudeAssistant)->Unit(benchmark::kMicrosecond);

// A line that names no role word is refused without being parsed.
void BM_ClaudeProgressLine(benchmark::State& state) {
  // Its "type" is "progress" and its data holds a hook event; no byte count is set, so only time
  // per line is reported.
  const std::string line =
      R"({"parentUuid":null,"isSidechain":false,"userType":"external","cwd":"/home/me","type":"progress",)"
      R"("data":{"type":"hook_progress","hookEvent":"SessionStart","command":"bd prime"},"uuid":"3579fa66"})";
  for (auto _ : state) benchmark::DoNotOptimize(trovik::parse_claude_line(line));
}
BENCHMARK(BM_ClaudeProgressLine)->Unit(benchmark::kMicrosecond);

void BM_CodexFunctionOutput(benchmark::State& state) {
  std::string output;
  while (output.size() < static_cast<std::size_t>(state.range(0))) output += "src/app/page.tsx:12: const x = 1;\\n";
  // The "output" value is a JSON string whose text is itself an object, written with escaped
  // quotes, holding the generated payload and an exit code.
  const std::string line = R"({"timestamp":"2025-09-25T01:22:20.083Z","type":"response_item","payload":)"
                           R"({"type":"function_call_output","call_id":"call_1","output":"{\"output\":\")" +
                           output + R"(\",\"metadata\":{\"exit_code\":0}}"}})";
  for (auto _ : state) benchmark::DoNotOptimize(trovik::parse_codex_line(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
// Only a 100 KiB output is measured for Codex.
BENCHMARK(BM_CodexFunctionOutput)->Arg(100 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace

// BENCHMARK_MAIN supplies main, which parses the benchmark flags and runs every benchmark
// registered above.
BENCHMARK_MAIN();
