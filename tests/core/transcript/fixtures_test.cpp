// Real Claude Code and Codex transcripts (see fixtures/SOURCES.md): every line
// parses without harm, the turns have their form, and the files give the
// conversations that reading them by hand shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/transcript/transcript.h"
#include "tests/core/transcript/turn_testing.h"
#include "tests/support/fixtures.h"

namespace trovik {
namespace {

// Turns per role over a whole file; the defaulted equality lets EXPECT_EQ compare a file against
// its expected triple in one check.
struct Counts {
  int user = 0;
  int assistant = 0;
  int tool = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

// Lets gtest print a Counts on failure, as "user 1, assistant 3, tool 5".
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "user " << c.user << ", assistant " << c.assistant << ", tool " << c.tool;
}

// Splits on '\n' only, so a '\r' stays at the end of its line. A trailing newline adds no empty
// last line, but consecutive newlines do: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> file_lines(const std::filesystem::path& path) {
  const std::string text = testing::read_file(path);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    // When no newline is left, find returns npos, and min caps the end at the text size, so the
    // last line runs to the end.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The turns of every line of a file, checking the form of each turn.
std::vector<std::vector<Turn>> parse_file(const std::filesystem::path& path, bool codex) {
  // One entry per file line, including lines that give no turns, so an index into the result is
  // the zero-based line number.
  std::vector<std::vector<Turn>> all;
  for (const std::string& line : file_lines(path)) {
    std::vector<Turn> turns;
    // Parsing must not throw on any real line; if it did, turns would stay empty and the checks
    // below would still run.
    EXPECT_NO_THROW(turns = parse_transcript_line(line, codex)) << path;
    for (const Turn& turn : turns) {
      // Every turn must be non-empty and already trimmed.
      EXPECT_FALSE(turn.text.empty()) << path;
      EXPECT_EQ(trim(turn.text), std::string_view(turn.text)) << path;
      // Length is counted in characters, not bytes. Only one character past kMaxTurnChars is
      // allowed, and a text of that length must end with kEllipsis.
      const std::size_t chars = char_count(turn.text);
      EXPECT_LE(chars, kMaxTurnChars + 1) << path;
      if (chars == kMaxTurnChars + 1) {
        EXPECT_TRUE(turn.text.ends_with(kEllipsis)) << path;
      }
    }
    // A line cut short, as when a file is read while it is written, yields nothing.
    EXPECT_EQ(parse_transcript_line(std::string_view(line).substr(0, line.size() / 2), codex), std::vector<Turn>{})
        << path;
    // Dropping only the last byte must also give nothing. On an empty line, size() - 1 wraps
    // round, and substr then takes the whole empty line, which likewise gives nothing.
    EXPECT_EQ(parse_transcript_line(std::string_view(line).substr(0, line.size() - 1), codex), std::vector<Turn>{})
        << path;
    // Moved in, since turns is not used again in this iteration.
    all.push_back(std::move(turns));
  }
  return all;
}

Counts count(const std::vector<std::vector<Turn>>& lines) {
  // Tallies the turns of every line by role.
  Counts c;
  for (const auto& turns : lines) {
    for (const Turn& turn : turns) {
      switch (turn.role) {
        case TurnRole::user: ++c.user; break;
        case TurnRole::assistant: ++c.assistant; break;
        case TurnRole::tool: ++c.tool; break;
      }
    }
  }
  return c;
}

std::vector<Turn> flatten(const std::vector<std::vector<Turn>>& lines) {
  // Joins the per-line turns in file order, dropping which line each came from.
  std::vector<Turn> out;
  for (const auto& turns : lines) out.insert(out.end(), turns.begin(), turns.end());
  return out;
}

bool has_turn(const std::vector<Turn>& turns, TurnRole role, std::string_view text) {
  // Matches the role and the whole text exactly; a prefix is not enough.
  return std::any_of(turns.begin(), turns.end(), [&](const Turn& t) { return t.role == role && t.text == text; });
}

using testing::assistant;
using testing::tool;
using testing::user;

TEST(ClaudeFixtures, EveryFileGivesItsConversation) {
  TROVIK_REQUIRE_FIXTURES(dir, "claude-code");
  // Listed files must match exactly. Every other .jsonl file in the folder must give at least one
  // turn, and the folder must hold at least as many .jsonl files as are listed.
  const std::map<std::string, Counts> expected = {
      {"agentcmd_full-session-five.jsonl", {1, 3, 5}},
      {"agentcmd_full-session-two.jsonl", {7, 6, 10}},
      {"agentcmd_full-session.jsonl", {2, 4, 23}},
      {"claudeless_v2.1.29_bash-permission-dialog_f3ba0bdb-562d-4ca3-9069-3e5122f4ccc9.jsonl", {3, 0, 1}},
      {"spotter_8463c716_first300lines.jsonl", {1, 10, 39}},
      // Sub-agent transcripts: every line is a side chain.
      {"spotter_fa812bfe_subagents_agent-aa84377.jsonl", {0, 0, 0}},
      {"spotter_fa812bfe_subagents_agent-acompact-70d8e7.jsonl", {0, 0, 0}},
      {"spotter_short.jsonl", {2, 1, 2}},
      {"spotter_subagent.jsonl", {3, 7, 16}},
      {"spotter_tool_heavy.jsonl", {5, 1, 6}},
  };
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Only .jsonl files are parsed and counted.
    if (entry.path().extension() != ".jsonl") continue;
    ++files;
    const std::string name = entry.path().filename().string();
    // false selects the non-codex parser.
    const Counts counts = count(parse_file(entry.path(), false));
    const auto it = expected.find(name);
    if (it != expected.end()) {
      EXPECT_EQ(counts, it->second) << name;
    } else {
      EXPECT_GT(counts.user + counts.assistant + counts.tool, 0) << name;
    }
  }
  EXPECT_GE(files, expected.size());
}

TEST(ClaudeFixtures, ShortSessionReadsAsWritten) {
  TROVIK_REQUIRE_FIXTURES(dir, "claude-code");
  // Compared as a whole ordered list below, so any extra, missing or reordered turn fails.
  const std::vector<Turn> turns = flatten(parse_file(dir / "spotter_short.jsonl", false));
  const std::vector<Turn> expected = {
      user("mix phx.server doesnt seem to start"),
      assistant("Let me check the project structure and try running the server to see the error."),
      tool("Bash · mix phx.server 2>&1 | head -80"),
      // "path" comes before "pattern" among the detail members.
      tool("Glob · /home/marco/projects/spotter"),
      user("[Request interrupted by user for tool use]"),
  };
  EXPECT_EQ(turns, expected);
}

TEST(ClaudeFixtures, SlashCommandsAndToolsOfRealSessions) {
  TROVIK_REQUIRE_FIXTURES(dir, "claude-code");
  // Slash commands and interruption notices stay as user turns, and a tool call keeps its command
  // as the detail.
  const std::vector<Turn> permission = flatten(parse_file(
      dir / "claudeless_v2.1.29_bash-permission-dialog_f3ba0bdb-562d-4ca3-9069-3e5122f4ccc9.jsonl", false));
  EXPECT_EQ(permission, (std::vector<Turn>{user("Use the Bash tool to run: touch /tmp/test_file.txt"),
                                           tool("Bash · touch /tmp/test_file.txt"),
                                           user("[Request interrupted by user for tool use]"), user("/exit")}));

  const std::vector<Turn> heavy = flatten(parse_file(dir / "spotter_tool_heavy.jsonl", false));
  EXPECT_TRUE(has_turn(heavy, TurnRole::user, "/mcp"));
  EXPECT_TRUE(has_turn(heavy, TurnRole::tool, "WebFetch · https://github.com/xtermjs/xterm.js/issues/1343"));

  const std::vector<Turn> subagent = flatten(parse_file(dir / "spotter_subagent.jsonl", false));
  ASSERT_FALSE(subagent.empty());
  // starts_with is used because this first user turn goes on past the quoted text.
  EXPECT_TRUE(subagent.front().text.starts_with("/handgemacht:create-beads websearch to learn how"));
  EXPECT_TRUE(has_turn(subagent, TurnRole::tool, "Task · Draft beads for linting setup"));
  // A call with no detail member is summarised by its name alone.
  EXPECT_TRUE(has_turn(subagent, TurnRole::tool, "AskUserQuestion"));

  const std::vector<Turn> session = flatten(parse_file(dir / "agentcmd_full-session.jsonl", false));
  EXPECT_EQ(session.front(), user("Hey"));
  EXPECT_TRUE(has_turn(session, TurnRole::tool, "mcp__happy__change_title"));
  EXPECT_TRUE(has_turn(session, TurnRole::tool, "Bash · ls -la"));

  const std::vector<Turn> two = flatten(parse_file(dir / "agentcmd_full-session-two.jsonl", false));
  EXPECT_EQ(two.front(), user("/clear"));

  const std::vector<Turn> long_one = flatten(parse_file(dir / "spotter_8463c716_first300lines.jsonl", false));
  EXPECT_TRUE(has_turn(long_one, TurnRole::tool, "EnterPlanMode"));
  EXPECT_TRUE(has_turn(long_one, TurnRole::tool, "Write · /home/USER/.claude/plans/drifting-tumbling-whisper.md"));
}

TEST(CodexFixtures, EveryFileGivesItsConversationAndFolder) {
  // For each codex file, the turns are counted, every line must pass through codex_session_cwd
  // without throwing, and the folder read from the first line must match for listed files.
  TROVIK_REQUIRE_FIXTURES(dir, "codex");
  struct Expected {
    Counts counts;
    std::string cwd;
  };
  const std::string agentcmd = "/Users/jnarowski/Dev/spectora/src/spectora-labs-monorepo-v2";
  const std::map<std::string, Expected> expected = {
      {"agentcmd_rollout-2025-09-24T19-22-20-01997e76_first300lines.jsonl", {{6, 3, 44}, agentcmd}},
      {"agentcmd_rollout-2025-09-24T20-12-23-01997ea4-a70d-7da3-8c20-c736db82a7c5.jsonl", {{2, 2, 16}, agentcmd}},
      {"agentcmd_rollout-2025-09-25T15-12-14-019982b8-3422-79e0-8b3b-05abaf4f3c3e.jsonl", {{1, 1, 34}, agentcmd}},
      {"kvsankar_real_sessions_codex_session-01.jsonl", {{1, 1, 0}, "/tmp/agent-history-real-agent/codex/workspace"}},
      {"simonw_sample_codex_session.jsonl", {{1, 0, 0}, "/Users/macmini/Code/homelab-migration"}},
  };
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".jsonl") continue;
    ++files;
    const std::string name = entry.path().filename().string();
    const Counts counts = count(parse_file(entry.path(), true));
    const std::vector<std::string> lines = file_lines(entry.path());
    // front() below needs at least one line; ASSERT ends this test instead of reading an empty
    // vector.
    ASSERT_FALSE(lines.empty()) << name;
    for (const std::string& line : lines) EXPECT_NO_THROW((void)codex_session_cwd(line)) << name;
    const auto it = expected.find(name);
    if (it != expected.end()) {
      EXPECT_EQ(counts, it->second.counts) << name;
      EXPECT_EQ(codex_session_cwd(lines.front()), it->second.cwd) << name;
    } else {
      EXPECT_GT(counts.user + counts.assistant + counts.tool, 0) << name;
    }
  }
  EXPECT_GE(files, expected.size());
}

TEST(CodexFixtures, MessagesAndToolCallsOfRealSessions) {
  TROVIK_REQUIRE_FIXTURES(dir, "codex");
  // The whole file reduces to exactly one user turn and one assistant turn, in this order.
  EXPECT_EQ(flatten(parse_file(dir / "kvsankar_real_sessions_codex_session-01.jsonl", true)),
            (std::vector<Turn>{user("[REDACTED_PROMPT]"), assistant("[REDACTED_ASSISTANT_TEXT]")}));

  // The AGENTS.md and environment-context messages are left out; the request stays.
  const std::vector<Turn> simonw = flatten(parse_file(dir / "simonw_sample_codex_session.jsonl", true));
  ASSERT_EQ(simonw.size(), 1u);
  EXPECT_TRUE(simonw[0].text.starts_with("can you analyse the MD files in this directory")) << simonw[0].text;

  const auto lines = parse_file(dir / "agentcmd_rollout-2025-09-24T19-22-20-01997e76_first300lines.jsonl", true);
  // lines[8] is the ninth line of the file, since parse_file keeps an entry for every line, even
  // one without turns.
  ASSERT_GE(lines.size(), 9u);
  // The quotes inside the command survive the decoding of the arguments.
  EXPECT_EQ(lines[8], std::vector<Turn>{tool("shell · rg \"TeamSheet\"")});
  const std::vector<Turn> turns = flatten(lines);
  EXPECT_TRUE(has_turn(turns, TurnRole::tool, "update_plan"));
  // A heredoc patch run through the shell is summarised by its first line.
  EXPECT_TRUE(has_turn(turns, TurnRole::tool, "shell · apply_patch <<'PATCH'"));
  // A user text opening with a different header is kept, since it is not one of the dropped
  // prefixes.
  EXPECT_TRUE(turns.front().text.starts_with("# Context from my IDE setup:"));
}

// Damaged lines: whatever a few changed bytes do, a line that is no longer
// valid JSON yields nothing, and no line breaks the parsers.
TEST(TranscriptFixtures, DamagedLinesYieldNothingUnlessStillValid) {
  TROVIK_REQUIRE_FIXTURES(dir, "");
  // A fixed seed makes the damage the same on every run, so a failure can be repeated.
  std::uint64_t seed = 99;
  auto next = [&seed] {
    // One linear congruential step. Only the high bits, from bit 33 up, are returned, because the
    // low bits of such a generator repeat with short periods.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>(seed >> 33);
  };
  // Structural JSON characters, a letter, a control byte, a byte never valid in UTF-8, and a
  // space, so the damage hits syntax, strings and encoding.
  const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', 'x', '\x01', '\xff', ' '};
  std::size_t refused = 0;
  // Each subfolder is paired with the parser flag for its format; a missing subfolder is skipped.
  for (const auto& [sub, codex] : {std::pair{"claude-code", false}, std::pair{"codex", true}}) {
    if (!std::filesystem::is_directory(dir / sub)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir / sub)) {
      // Taken by value, so the damage applies only to this copy.
      for (std::string line : file_lines(entry.path())) {
        if (line.empty()) continue;
        // One to three bytes change per line. A change may write the byte already there, or may
        // leave valid JSON, which is why only refused lines are checked for emptiness.
        for (int changes = 1 + static_cast<int>(next() % 3); changes > 0; --changes) {
          line[next() % line.size()] = replacements[next() % sizeof replacements];
        }
        std::vector<Turn> turns;
        EXPECT_NO_THROW(turns = parse_transcript_line(line, codex));
        EXPECT_NO_THROW((void)codex_session_cwd(line));
        // A line still valid after damage may give turns, so only lines that parse_json refuses
        // must give none.
        if (!parse_json(line)) {
          ++refused;
          EXPECT_EQ(turns, std::vector<Turn>{}) << entry.path();
        }
      }
    }
  }
  // More than 100 refusals shows the emptiness check above really ran on many lines.
  EXPECT_GT(refused, 100u);
}

}  // namespace
}  // namespace trovik
