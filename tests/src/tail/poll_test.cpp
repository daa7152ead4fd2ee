/*
 * Tests tail_poll, which keeps a TailState in step with its transcript file. Each poll reads only
 * the bytes past the stored offset, parses complete lines with the Claude or Codex parser, and
 * swaps in a new turn list holding at most the newest 200 turns. It returns true when that list
 * was replaced. TailContext counts reads and bytes read, and the clock is passed in so tests can
 * step time to trigger the rescans that pick, switch or forget a file.
 */
#include "src/tail/poll.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/text.h"
#include "tests/src/tail/tail_testing.h"

namespace trovik {
namespace {

using namespace std::chrono_literals;
using testing::append_file;
using testing::claude_assistant;
using testing::claude_user;
using testing::codex_message;
using testing::codex_meta;
using testing::set_mtime;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

std::vector<std::string> texts(const TurnList& turns) {
  std::vector<std::string> out;
  for (const Turn& t : *turns) out.push_back(t.text);
  return out;
}
using Texts = std::vector<std::string>;

// One tail on a Claude Code project folder for /w/app, polled with a clock the
// test moves by hand.
class TailPoll : public ::testing::Test {
 protected:
  TempDir tmp;
  TailContext context{TranscriptHomes{tmp / "claude", tmp / "codex"}, {}, {}};
  // This project folder matches the cwd "/w/app" used by both target builders.
  fs::path project = tmp / "claude/projects/-w-app";
  TailClock::time_point now = TailClock::time_point{} + 1000s;

  void SetUp() override { fs::create_directories(project); }

  // A named file with sole false, so the tail never guesses.
  static TailState by_path(const fs::path& file, TranscriptKind kind = TranscriptKind::claude) {
    return TailState(TailTarget{AgentSession{AgentSession::Kind::path, file.string()}, "w1:p1", "/w/app", kind, false});
  }
  // No session and sole true: the file is picked by guessing in the project folder.
  static TailState guessing() {
    return TailState(TailTarget{std::nullopt, "w1:p1", "/w/app", TranscriptKind::claude, true});
  }
  bool poll(TailState& tail) { return tail_poll(tail, context, now); }
};

// The first poll reads the whole file, and later polls read only the appended bytes. Without
// growth, the size is checked, no read is made and false comes back.
TEST_F(TailPoll, ReadsOnlyWhatWasAppended) {
  const fs::path file = project / "s.jsonl";
  write_file(file, claude_user("hello") + claude_assistant("hi there"));
  TailState tail = by_path(file);
  EXPECT_TRUE(poll(tail));
  EXPECT_EQ(texts(tail.turns), (Texts{"hello", "hi there"}));
  EXPECT_FALSE(tail.guessed);
  const auto read_before = context.io.bytes_read;

  const std::string more = claude_user("next");
  append_file(file, more);
  now += 1s;
  EXPECT_TRUE(poll(tail));
  EXPECT_EQ(texts(tail.turns), (Texts{"hello", "hi there", "next"}));
  EXPECT_EQ(context.io.bytes_read - read_before, more.size());

  const auto reads = context.io.reads;
  now += 1s;
  EXPECT_FALSE(poll(tail));
  EXPECT_EQ(context.io.reads, reads);  // nothing new: measured, not read
}

// A poll builds a new list instead of changing the old one in place, so a list already sent keeps
// "one".
TEST_F(TailPoll, ListHandedOutIsNeverChanged) {
  const fs::path file = project / "s.jsonl";
  write_file(file, claude_user("one"));
  TailState tail = by_path(file);
  ASSERT_TRUE(poll(tail));
  const TurnList sent = tail.turns;
  append_file(file, claude_user("two"));
  ASSERT_TRUE(poll(tail));
  EXPECT_EQ(texts(sent), (Texts{"one"}));
  EXPECT_EQ(texts(tail.turns), (Texts{"one", "two"}));
  EXPECT_NE(sent.get(), tail.turns.get());
}

// Two empty lines come first, then pieces at offsets 0, 17 and 27; size - 28 bytes from 27 end one
// short of the final "\n". No turn appears until that line feed arrives, and a later poll does not
// parse the line again.
TEST_F(TailPoll, LineCutByAWriteIsParsedOnceWhenItsLineFeedArrives) {
  const fs::path file = project / "s.jsonl";
  const std::string line = claude_user("split line");
  write_file(file, "\n\n" + line.substr(0, 17));
  TailState tail = by_path(file);
  EXPECT_FALSE(poll(tail));
  append_file(file, line.substr(17, 10));
  EXPECT_FALSE(poll(tail));
  append_file(file, line.substr(27, line.size() - 28));  // everything but the "\n"
  EXPECT_FALSE(poll(tail));
  EXPECT_TRUE(tail.turns->empty());
  append_file(file, "\n");
  EXPECT_TRUE(poll(tail));
  EXPECT_EQ(texts(tail.turns), (Texts{"split line"}));
  EXPECT_FALSE(poll(tail));
}

// After truncation or a rename over the file, the new content is read from its start. Its turns
// follow the held ones, and the offset becomes the new size.
TEST_F(TailPoll, ShrunkOrReplacedFileIsReadAgainAfterTheTurnsHeld) {
  enum class How { truncate, rename_over };
  for (How how : {How::truncate, How::rename_over}) {
    const fs::path file = project / "s.jsonl";
    write_file(file, claude_user("a") + claude_user("b") + claude_user("c"));
    TailState tail = by_path(file);
    ASSERT_TRUE(poll(tail));
    if (how == How::truncate) {
      write_file(file, claude_user("d"));
    } else {
      write_file(project / "new.tmp", claude_user("d"));
      fs::rename(project / "new.tmp", file);
    }
    EXPECT_TRUE(poll(tail));
    EXPECT_EQ(texts(tail.turns), (Texts{"a", "b", "c", "d"}));
    EXPECT_EQ(tail.offset, fs::file_size(file));
  }
}

// 250 turns t0 to t249 keep t50 to t249. Adding 30 turns u0 to u29 drops 30 more from the front,
// giving t80 to t249 and then u0 to u29.
TEST_F(TailPoll, KeepsTheNewest200Turns) {
  const fs::path file = project / "s.jsonl";
  std::string text;
  for (int i = 0; i < 250; ++i) text += claude_user("t" + std::to_string(i));
  write_file(file, text);
  TailState tail = by_path(file);
  ASSERT_TRUE(poll(tail));
  ASSERT_EQ(tail.turns->size(), 200u);
  EXPECT_EQ(tail.turns->front().text, "t50");
  EXPECT_EQ(tail.turns->back().text, "t249");

  // A truncated file's turns go after the held ones, the whole list trimmed.
  std::string again;
  for (int i = 0; i < 30; ++i) again += claude_user("u" + std::to_string(i));
  write_file(file, again);
  ASSERT_TRUE(poll(tail));
  ASSERT_EQ(tail.turns->size(), 200u);
  EXPECT_EQ(tail.turns->front().text, "t80");
  EXPECT_EQ(tail.turns->back().text, "u29");
}

// A file of `size` bytes: a turn "first", filler lines that yield nothing, a
// turn "last".
std::string sized_transcript(std::size_t size) {
  const std::string first = claude_user("first");
  const std::string last = claude_user("last");
  std::string body;
  // Each filler chunk of n bytes is "{", n - 3 spaces and "}\n". A remainder under 3 bytes is
  // filled with empty lines, so the file is exactly size bytes.
  std::size_t room = size - first.size() - last.size();
  while (room > 0) {
    const std::size_t n = std::min<std::size_t>(room, 60000);
    if (n < 3) {
      body.append(n, '\n');
      break;
    }
    body += "{" + std::string(n - 3, ' ') + "}\n";
    room -= n;
  }
  return first + body + last;
}

// A file of kFirstReadBytes is read whole. A larger one has only its last kFirstReadBytes read,
// and that slice's first line is dropped as possibly cut, which loses "first". The offset still
// ends at the file size.
TEST_F(TailPoll, FirstReadOfALargeFileTakesItsLast6MiBAndDropsTheFirstLine) {
  struct Case {
    std::size_t size;
    Texts turns;
    std::uint64_t read;
  };
  const Case cases[] = {
      {kFirstReadBytes, {"first", "last"}, kFirstReadBytes},
      {kFirstReadBytes + 1, {"last"}, kFirstReadBytes},
      {kFirstReadBytes + 10 * 1024 * 1024, {"last"}, kFirstReadBytes},
  };
  for (const Case& c : cases) {
    const fs::path file = project / "big.jsonl";
    write_file(file, sized_transcript(c.size));
    ASSERT_EQ(fs::file_size(file), c.size);
    TailState tail = by_path(file);
    const auto before = context.io.bytes_read;
    EXPECT_TRUE(poll(tail));
    EXPECT_EQ(texts(tail.turns), c.turns) << c.size;
    EXPECT_EQ(context.io.bytes_read - before, c.read) << c.size;
    EXPECT_EQ(tail.offset, c.size);
  }
}

// The slice begins exactly at the start of "first", yet that line is still dropped: the first line
// of a cut read is always discarded.
TEST_F(TailPoll, CutThatLandsOnALineStartStillDropsThatLine) {
  const std::string head = claude_user("before the cut");
  const fs::path file = project / "big.jsonl";
  const std::string body = sized_transcript(kFirstReadBytes);  // "first" … "last"
  write_file(file, head + body);
  TailState tail = by_path(file);
  EXPECT_TRUE(poll(tail));
  EXPECT_EQ(texts(tail.turns), (Texts{"last"}));
}

// An unfinished line grows by 3 MiB + 7 per poll. Pending stays under kMaxPending once skipping
// starts, and the closing line feed discards the whole line, leaving "after" to parse normally.
TEST_F(TailPoll, OverlongLineWithoutLineFeedStaysBounded) {
  const fs::path file = project / "s.jsonl";
  write_file(file, claude_user("before") + "{\"type\":\"user\",\"message\":{\"content\":\"");
  TailState tail = by_path(file);
  ASSERT_TRUE(poll(tail));
  const std::string piece(3 * 1024 * 1024 + 7, 'x');
  for (int i = 0; i < 5; ++i) {
    append_file(file, piece);
    EXPECT_FALSE(poll(tail));
    EXPECT_LT(tail.pending.pending().size(), LineBuffer::kMaxPending);
  }
  EXPECT_TRUE(tail.pending.skipping());
  append_file(file, "\"}}\n" + claude_user("after"));
  EXPECT_TRUE(poll(tail));
  EXPECT_EQ(texts(tail.turns), (Texts{"before", "after"}));
}

// A line of exactly kMaxTranscriptLine, written in two parts, is still parsed. The turn text comes
// out at kMaxTurnChars + 1 characters.
TEST_F(TailPoll, LineOfExactly4MiBWrittenInPartsStillYieldsItsTurn) {
  const fs::path file = project / "s.jsonl";
  const std::string open = "{\"type\":\"user\",\"message\":{\"content\":\"";
  const std::string close = "\"}}";
  const std::string text(kMaxTranscriptLine - open.size() - close.size(), 'y');
  write_file(file, open + text.substr(0, 1000));
  TailState tail = by_path(file);
  EXPECT_FALSE(poll(tail));
  append_file(file, text.substr(1000) + close + "\n");
  EXPECT_TRUE(poll(tail));
  ASSERT_EQ(tail.turns->size(), 1u);
  EXPECT_EQ(char_count(tail.turns->front().text), kMaxTurnChars + 1);
}

// The invalid byte becomes U+FFFD and the line is still parsed instead of stopping the tail.
TEST_F(TailPoll, InvalidUtf8IsReplacedNotFatal) {
  const fs::path file = project / "s.jsonl";
  write_file(file, "{\"type\":\"user\",\"message\":{\"content\":\"caf\xff!\"}}\n" + claude_user("ok"));
  TailState tail = by_path(file);
  EXPECT_TRUE(poll(tail));
  EXPECT_EQ(texts(tail.turns), (Texts{"caf\uFFFD!", "ok"}));
}

// The Codex parser gives no turn for the meta line or for the Claude-format line.
TEST_F(TailPoll, CodexTargetsUseTheCodexParser) {
  const fs::path file = tmp / "codex/sessions/2025/01/01/rollout-1.jsonl";
  write_file(file, codex_meta("/w/app") + codex_message("user", "fix it") + codex_message("assistant", "done") +
                       claude_user("not codex"));
  TailState tail = by_path(file, TranscriptKind::codex);
  EXPECT_TRUE(poll(tail));
  EXPECT_EQ(texts(tail.turns), (Texts{"fix it", "done"}));
}

// A guessing tail rescans once 5 s have passed. b at exactly 20 s newer does not displace a. At 21
// s newer the next rescan switches files, and b's turns replace a's instead of being added.
TEST_F(TailPoll, GuessedFileGivesWayOnlyToAGuessMoreThan20SecondsNewer) {
  write_file(project / "a.jsonl", claude_user("from a"));
  set_mtime(project / "a.jsonl", 100000);
  TailState tail = guessing();
  ASSERT_TRUE(poll(tail));
  EXPECT_EQ(tail.file, project / "a.jsonl");
  EXPECT_TRUE(tail.guessed);

  write_file(project / "b.jsonl", claude_user("from b"));
  set_mtime(project / "b.jsonl", 100020);
  now += 4900ms;
  EXPECT_FALSE(poll(tail));  // no rescan yet
  now += 100ms;
  EXPECT_FALSE(poll(tail));  // rescanned: exactly 20 s newer holds no sway
  EXPECT_EQ(tail.file, project / "a.jsonl");

  set_mtime(project / "b.jsonl", 100021);
  now += 5s;
  EXPECT_TRUE(poll(tail));
  EXPECT_EQ(tail.file, project / "b.jsonl");
  EXPECT_EQ(texts(tail.turns), (Texts{"from b"}));
}

TEST_F(TailPoll, FileNamedByTheSessionReplacesAGuessAtOnce) {
  write_file(project / "old.jsonl", claude_user("named"));
  write_file(project / "new.jsonl", claude_user("guessed"));
  set_mtime(project / "old.jsonl", 1000);
  set_mtime(project / "new.jsonl", 2000);
  TailState tail = guessing();
  ASSERT_TRUE(poll(tail));
  EXPECT_EQ(texts(tail.turns), (Texts{"guessed"}));

  // What a new request with the session id does to the tail.
  tail.target.session = AgentSession{AgentSession::Kind::id, "old"};
  // due forces a rescan on this poll without moving the clock. The named file replaces the guess
  // although it is older, and its turns replace the guessed ones.
  tail.due = true;
  EXPECT_TRUE(poll(tail));
  EXPECT_EQ(tail.file, project / "old.jsonl");
  EXPECT_FALSE(tail.guessed);
  EXPECT_EQ(texts(tail.turns), (Texts{"named"}));
}

// The failed read only marks the tail due. The rescan then finds no file, clears the file and the
// turns, and returns true so the empty list is sent.
TEST_F(TailPoll, RescanThatFindsNothingForgetsTheFile) {
  const fs::path file = project / "s.jsonl";
  write_file(file, claude_user("x"));
  TailState tail = by_path(file);
  ASSERT_TRUE(poll(tail));

  fs::remove(file);
  now += 1s;
  EXPECT_FALSE(poll(tail));  // the read fails: the tail becomes due, its turns stay
  EXPECT_TRUE(tail.due);
  EXPECT_EQ(tail.turns->size(), 1u);
  now += 1s;
  EXPECT_TRUE(poll(tail));  // rescan: no file, an empty list to send
  EXPECT_EQ(tail.file, std::nullopt);
  EXPECT_TRUE(tail.turns->empty());
  now += 10s;
  EXPECT_FALSE(poll(tail));  // nothing to forget any more
}

// The FIFO must never be opened for reading. The poll marks the tail due, and the rescan refuses
// the non-regular path, leaving no file.
TEST_F(TailPoll, FileSwappedForAFifoIsNotReadAndDoesNotHang) {
  const fs::path file = project / "s.jsonl";
  write_file(file, claude_user("x"));
  TailState tail = by_path(file);
  ASSERT_TRUE(poll(tail));
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  now += 1s;
  EXPECT_FALSE(poll(tail));
  EXPECT_TRUE(tail.due);
  now += 1s;
  EXPECT_TRUE(poll(tail));  // the session path is no regular file: no pick
  EXPECT_EQ(tail.file, std::nullopt);
}

}  // namespace
}  // namespace trovik
