// Real Claude Code and Codex transcripts, written piece by piece into a file
// the tail follows, must give the turns that parsing the whole file gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/utf8.h"
#include "src/tail/poll.h"
#include "tests/src/tail/tail_testing.h"
#include "tests/support/fixtures.h"

namespace trovik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct LineTurns {
  std::size_t end;  // offset just past the line's "\n"
  std::vector<Turn> turns;
};

// Every complete line of the file with the turns it yields when parsed alone.
std::vector<LineTurns> parse_whole(const std::string& data, TranscriptKind kind) {
  std::vector<LineTurns> out;
  std::size_t start = 0;
  for (std::size_t lf; (lf = data.find('\n', start)) != std::string::npos; start = lf + 1) {
    const std::string line = to_lossy_utf8(std::string_view(data).substr(start, lf - start));
    out.push_back({lf + 1, kind == TranscriptKind::codex ? parse_codex_line(line) : parse_claude_line(line)});
  }
  return out;
}

// The newest 200 turns of the lines that end within the first `written` bytes.
std::vector<Turn> expected_at(const std::vector<LineTurns>& lines, std::size_t written) {
  std::vector<Turn> all;
  for (const auto& l : lines) {
    if (l.end > written) break;
    all.insert(all.end(), l.turns.begin(), l.turns.end());
  }
  if (all.size() > kMaxTailTurns) all.erase(all.begin(), all.end() - kMaxTailTurns);
  return all;
}

// Returns how many turns the whole file gives.
std::size_t follow_piece_by_piece(const std::string& name, const std::string& data, TranscriptKind kind) {
  SCOPED_TRACE(name);
  const auto lines = parse_whole(data, kind);

  testing::TempDir tmp;
  const fs::path copy = tmp / "growing.jsonl";
  testing::write_file(copy, "");
  TailContext context{TranscriptHomes{tmp / "claude", tmp / "codex"}, {}, {}};
  TailState tail(TailTarget{AgentSession{AgentSession::Kind::path, copy.string()}, "p", "/w", kind, false});
  TailClock::time_point now{};

  // Odd sizes, so that lines and UTF-8 sequences are cut anywhere.
  const std::size_t sizes[] = {1, 7, 97, 4093, 65537, 333, 12289, 2, 50001};
  std::size_t written = 0;
  for (std::size_t i = 0; written < data.size(); ++i) {
    const std::size_t n = std::min(sizes[i % std::size(sizes)], data.size() - written);
    testing::append_file(copy, std::string_view(data).substr(written, n));
    written += n;
    now += 1s;
    (void)tail_poll(tail, context, now);
    if (i % 16 == 0) {
      EXPECT_EQ(*tail.turns, expected_at(lines, written)) << "after " << written << " bytes";
      if (::testing::Test::HasFailure()) return 0;
    }
  }
  const auto whole = expected_at(lines, data.size());
  EXPECT_EQ(*tail.turns, whole);
  EXPECT_EQ(tail.offset, data.size());
  EXPECT_LE(context.io.bytes_read, data.size());  // every byte read once, none again
  return whole.size();
}

void follow_folder(const fs::path& folder, TranscriptKind kind) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::size_t turns = 0;
  std::string all;
  for (const auto& f : files) {
    const std::string data = testing::read_file(f);
    turns += follow_piece_by_piece(f.filename().string(), data, kind);
    all += data;
  }
  EXPECT_GT(turns, 0u);  // sidechain-only files give none, the others do
  // All files as one, twice, to pass the 200-turn limit while growing.
  EXPECT_EQ(follow_piece_by_piece("all files twice", all + all, kind), kMaxTailTurns);
}

TEST(TailFixtures, ClaudeCodeTranscriptsAppendedPieceByPiece) {
  TROVIK_REQUIRE_FIXTURES(dir, "claude-code");
  follow_folder(dir, TranscriptKind::claude);
}

TEST(TailFixtures, CodexSessionsAppendedPieceByPiece) {
  TROVIK_REQUIRE_FIXTURES(dir, "codex");
  follow_folder(dir, TranscriptKind::codex);
}

}  // namespace
}  // namespace trovik
