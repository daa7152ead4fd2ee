/*
 * Tests how a tail target is turned into a transcript file for Claude Code and Codex. It covers
 * how the two homes come from environment variables, which names count as transcripts or plain
 * session ids, and how directory entries are ordered. It then checks how a session path, a session
 * id or a guess by newest file is chosen. Claude tests build a project folder whose name is
 * derived from the working folder. Codex tests build dated day folders whose files record their
 * folder near the top, read through a CodexCwdCache that counts file reads and bounds its size.
 */
#include "src/tail/discovery.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/transcript/transcript.h"
#include "tests/src/tail/tail_testing.h"

namespace trovik {
namespace {

using testing::append_file;
using testing::codex_meta;
using testing::set_mtime;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The environment is passed in as a lookup function, so each case is a map. An empty value counts
// as unset, HOME beats USERPROFILE, CLAUDE_CONFIG_DIR is used as the Claude home itself, and with
// nothing usable both homes are nullopt.
TEST(TranscriptHomes, FromEnvironmentWithEmptyMeaningUnset) {
  struct Case {
    // std::less<> makes the map transparent, so find below can take the string_view name directly.
    std::map<std::string, std::string, std::less<>> env;
    std::optional<fs::path> claude, codex;
  };
  const Case cases[] = {
      {{{"HOME", "/h"}}, "/h/.claude", "/h/.codex"},
      {{{"HOME", "/h"}, {"CLAUDE_CONFIG_DIR", ""}, {"CODEX_HOME", ""}}, "/h/.claude", "/h/.codex"},
      {{{"HOME", ""}, {"USERPROFILE", "/u"}}, "/u/.claude", "/u/.codex"},
      {{{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h/.claude", "/h/.codex"},
      {{{"CLAUDE_CONFIG_DIR", "/c"}}, "/c", std::nullopt},
      {{{"CODEX_HOME", "/x"}, {"HOME", "/h"}}, "/h/.claude", "/x"},
      {{}, std::nullopt, std::nullopt},
      {{{"HOME", ""}, {"USERPROFILE", ""}}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto homes = transcript_homes([&](std::string_view name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      // An absent name gives nullopt, but a present empty one is passed on as "", which
      // transcript_homes must treat like absence.
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(homes.claude, c.claude);
    EXPECT_EQ(homes.codex, c.codex);
  }
}

// Only a lowercase ".jsonl" at the very end counts, and something must come before it: "..jsonl"
// passes with "." as its stem, while ".jsonl" alone fails.
TEST(DiscoveryNames, JsonlExtensionIsExactAndNotALeadingDot) {
  EXPECT_TRUE(is_jsonl_name("a.jsonl"));
  EXPECT_TRUE(is_jsonl_name("rollout.2025.jsonl"));
  EXPECT_TRUE(is_jsonl_name("..jsonl"));
  EXPECT_FALSE(is_jsonl_name(".jsonl"));
  EXPECT_FALSE(is_jsonl_name("a.JSONL"));
  EXPECT_FALSE(is_jsonl_name("a.jsonl.bak"));
  EXPECT_FALSE(is_jsonl_name("jsonl"));
  EXPECT_FALSE(is_jsonl_name("a.json"));
}

// Accepted ids use only letters, digits, '-', '_' and '.'. Rejected ones include the empty id, "."
// and "..", any "..", separators, whitespace, non-ASCII, ':' and '*'. An id joined into a path
// therefore cannot leave its folder.
TEST(DiscoveryNames, SessionIdMustBeAPlainFileNameWord) {
  for (const char* ok : {"0b1c-22", "abc_DEF.9", "a.b", "-x", ".hidden"}) EXPECT_TRUE(is_plain_session_id(ok)) << ok;
  for (const char* bad : {"", ".", "..", "../x", "a/b", "/abs", "a..b", "a b", "a\\b", "a\nb", "é", "a:b", "*"}) {
    EXPECT_FALSE(is_plain_session_id(bad)) << bad;
  }
}

// Entries come back in descending byte order, so uppercase "B" (0x42) sorts after every lowercase
// name. A missing path and a regular file ("c") both give an empty list.
TEST(SortedDirEntries, HighestNameFirstAndEmptyWhenUnlistable) {
  TempDir tmp;
  for (const char* name : {"b", "a.jsonl", "c", "B"}) write_file(tmp / name, "");
  const auto entries = sorted_dir_entries(tmp.path());
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], tmp / "c");
  EXPECT_EQ(entries[1], tmp / "b");
  EXPECT_EQ(entries[2], tmp / "a.jsonl");
  EXPECT_EQ(entries[3], tmp / "B");
  EXPECT_TRUE(sorted_dir_entries(tmp / "missing").empty());
  EXPECT_TRUE(sorted_dir_entries(tmp / "c").empty());
}

// A Claude Code home with one project folder for the working folder /w/my.app.
class ClaudeDiscovery : public ::testing::Test {
 protected:
  TempDir tmp;
  // The homes point into tmp; only the Claude project folder is created, in SetUp.
  TranscriptHomes homes{tmp / "claude", tmp / "codex"};
  CodexCwdCache cache;
  const std::string cwd = "/w/my.app";
  fs::path projects = tmp / "claude/projects";
  // This is the folder name the lookup must derive from cwd "/w/my.app", with both '/' and '.'
  // turned into '-'.
  fs::path project = projects / "-w-my-app";

  void SetUp() override { fs::create_directories(project); }

  // Only `sole` allows a fallback guess of the newest transcript; a pick made that way has its
  // second field set to true.
  TailTarget target(std::optional<AgentSession> session, bool sole) const {
    return TailTarget{std::move(session), "w1:p1", cwd, TranscriptKind::claude, sole};
  }
  std::optional<TranscriptPick> find(std::optional<AgentSession> session, bool sole) {
    return find_transcripts(target(std::move(session), sole), cache, homes);
  }
  static AgentSession id(std::string v) { return {AgentSession::Kind::id, std::move(v)}; }
  static AgentSession path(const fs::path& p) { return {AgentSession::Kind::path, p.string()}; }
};

// A session path naming a regular file is used as given, outside the project folder and even with
// that folder removed, and it is never marked as guessed.
TEST_F(ClaudeDiscovery, SessionPathThatIsAFileWinsEvenWithoutAProjectFolder) {
  const fs::path file = tmp / "elsewhere/s.jsonl";
  write_file(file, "");
  fs::remove_all(project);
  EXPECT_EQ(find(path(file), false), (TranscriptPick{file, false}));

  // A link to a regular file is followed.
  fs::create_symlink(file, tmp / "link.jsonl");
  // The pick keeps the link's own path, not the file it points to.
  EXPECT_EQ(find(path(tmp / "link.jsonl"), false), (TranscriptPick{tmp / "link.jsonl", false}));
}

// Directories, FIFOs and missing paths are refused despite their .jsonl names. Without sole
// nothing is found; with sole the lookup falls back to guessing in the project folder. Reading the
// FIFO would block, so it must never be opened.
TEST_F(ClaudeDiscovery, SessionPathThatIsNoRegularFileIsNotFollowed) {
  write_file(project / "guess.jsonl", "");
  fs::create_directories(tmp / "dir.jsonl");
  ASSERT_EQ(::mkfifo((tmp / "fifo.jsonl").c_str(), 0600), 0);
  for (const fs::path& p : {tmp / "dir.jsonl", tmp / "fifo.jsonl", tmp / "missing.jsonl"}) {
    EXPECT_EQ(find(path(p), false), std::nullopt) << p;
    EXPECT_EQ(find(path(p), true), (TranscriptPick{project / "guess.jsonl", true})) << p;
  }
}

// Without a Claude home nothing is found, even though the session path names a real file and sole
// is set.
TEST_F(ClaudeDiscovery, NoFolderWithoutConfigDirOrHome) {
  const fs::path file = tmp / "s.jsonl";
  write_file(file, "");
  homes.claude.reset();
  EXPECT_EQ(find(path(file), true), std::nullopt);
}

// The mtimes fix the guess: newest.txt at 9000 is not a jsonl name, so the newest candidate is
// new.jsonl at 3000.
TEST_F(ClaudeDiscovery, SessionIdNamesTheFileElseSoleGuessesTheNewest) {
  write_file(project / "abc.jsonl", "");
  write_file(project / "old.jsonl", "");
  write_file(project / "new.jsonl", "");
  write_file(project / "newest.txt", "");
  set_mtime(project / "abc.jsonl", 1000);
  set_mtime(project / "old.jsonl", 2000);
  set_mtime(project / "new.jsonl", 3000);
  set_mtime(project / "newest.txt", 9000);

  EXPECT_EQ(find(id("abc"), false), (TranscriptPick{project / "abc.jsonl", false}));
  EXPECT_EQ(find(id("abc"), true), (TranscriptPick{project / "abc.jsonl", false}));
  EXPECT_EQ(find(id("gone"), false), std::nullopt);
  // An id naming no file gives nothing unless sole, which then guesses. An id naming a file wins
  // without being marked guessed, even with sole.
  EXPECT_EQ(find(id("gone"), true), (TranscriptPick{project / "new.jsonl", true}));
  EXPECT_EQ(find(std::nullopt, true), (TranscriptPick{project / "new.jsonl", true}));
  EXPECT_EQ(find(std::nullopt, false), std::nullopt);
}

// Joined into paths, "../other/secret" would reach projects/other/secret.jsonl, "." would reach
// project/..jsonl and the absolute id would reach tmp/abs.jsonl. All three are refused, leaving
// only the guess.
TEST_F(ClaudeDiscovery, SessionIdThatIsNoPlainWordPicksNothingById) {
  // Each of these ids would name an existing file if it were joined into a path.
  write_file(projects / "other/secret.jsonl", "");
  write_file(project / "..jsonl", "");
  write_file(tmp / "abs.jsonl", "");
  write_file(project / "guess.jsonl", "");
  // "..jsonl" is a valid jsonl name and so a guess candidate; the older mtime keeps guess.jsonl
  // the newest.
  set_mtime(project / "..jsonl", 1000);
  set_mtime(project / "guess.jsonl", 2000);
  for (const std::string& bad : std::vector<std::string>{"../other/secret", ".", (tmp / "abs").string()}) {
    EXPECT_EQ(find(id(bad), false), std::nullopt) << bad;
    EXPECT_EQ(find(id(bad), true), (TranscriptPick{project / "guess.jsonl", true})) << bad;
  }
}

// Neither ".jsonl" nor "a.JSONL" passes is_jsonl_name, so a folder holding only these gives no
// guess.
TEST_F(ClaudeDiscovery, OnlyTrueJsonlFilesAreGuessed) {
  write_file(project / ".jsonl", "");
  write_file(project / "a.JSONL", "");
  EXPECT_EQ(find(std::nullopt, true), std::nullopt);
}

// A sibling folder whose name starts with the expected name is not used in its place.
TEST_F(ClaudeDiscovery, MissingProjectFolderGivesNothing) {
  fs::remove_all(project);
  write_file(projects / "-w-my-app-other/a.jsonl", "");
  EXPECT_EQ(find(std::nullopt, true), std::nullopt);
}

// "/" plus 250 'x' becomes a 251-character name. A folder whose name begins with its first 200
// characters is accepted. The decoy whose 200th character differs is not.
TEST_F(ClaudeDiscovery, LongProjectNameMatchesByItsFirst200Characters) {
  const std::string long_cwd = "/" + std::string(250, 'x');
  const std::string name = claude_project_dir_name(long_cwd);
  ASSERT_EQ(name.size(), 251u);
  const fs::path shortened = projects / (name.substr(0, 200) + "-h4sh");
  write_file(shortened / "a.jsonl", "");
  write_file(projects / (name.substr(0, 199) + "y") / "b.jsonl", "");
  TailTarget t{std::nullopt, "p", long_cwd, TranscriptKind::claude, true};
  EXPECT_EQ(find_transcripts(t, cache, homes), (TranscriptPick{shortened / "a.jsonl", true}));

  // A name of 200 characters or fewer is never shortened.
  const std::string cwd200 = "/" + std::string(199, 'z');
  // cwd200 gives a name of exactly 200 characters, so only that exact folder would do; it does not
  // exist, and the suffixed one is ignored.
  write_file(projects / (claude_project_dir_name(cwd200) + "-h4sh") / "c.jsonl", "");
  t.cwd = cwd200;
  EXPECT_EQ(find_transcripts(t, cache, homes), std::nullopt);
}

// A Codex home whose sessions lie in YYYY/MM/DD folders.
class CodexDiscovery : public ::testing::Test {
 protected:
  TempDir tmp;
  TranscriptHomes homes{tmp / "claude", tmp / "codex"};
  CodexCwdCache cache;
  fs::path sessions = tmp / "codex/sessions";

  // Builds sessions/YYYY/MM/DD; day(2) is sessions/2025/01/02.
  fs::path day(int d, int m = 1, int y = 2025) const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", y, m, d);
    return sessions / buf;
  }
  // A session file that records `cwd` on its first line.
  fs::path session(const fs::path& folder, const std::string& name, const std::string& cwd,
                   std::int64_t mtime = 1000) const {
    const fs::path p = folder / name;
    write_file(p, codex_meta(cwd));
    set_mtime(p, mtime);
    return p;
  }
  std::optional<TranscriptPick> find(std::optional<AgentSession> session, bool sole,
                                     std::string cwd = "/w/app") {
    return find_transcripts(TailTarget{std::move(session), "p", std::move(cwd), TranscriptKind::codex, sole}, cache,
                            homes);
  }
  static AgentSession id(std::string v) { return {AgentSession::Kind::id, std::move(v)}; }
};

TEST_F(CodexDiscovery, SessionPathFileAndMissingHome) {
  const fs::path file = session(tmp.path(), "x.jsonl", "/elsewhere");
  EXPECT_EQ(find(AgentSession{AgentSession::Kind::path, file.string()}, false), (TranscriptPick{file, false}));
  homes.codex.reset();
  EXPECT_EQ(find(AgentSession{AgentSession::Kind::path, file.string()}, true), std::nullopt);
}

// Id lookup walks day folders newest first and stops after 14. With days 1 to 15, day 1 is the
// fifteenth, so id15 is missed while id14 in day 2 is found.
TEST_F(CodexDiscovery, IdIsFoundInTheFourteenNewestDayFoldersOnly) {
  for (int d = 1; d <= 15; ++d) fs::create_directories(day(d));
  // "zz-not-a-day.txt" sorts above every day name. If it counted as a day, it would push day 2 out
  // of the 14 and id14 would be lost.
  write_file(sessions / "2025/01/zz-not-a-day.txt", "");  // a file among the day folders is passed over
  session(day(2), "rollout-2025-01-02-id14.jsonl", "/w/app");
  session(day(1), "rollout-2025-01-01-id15.jsonl", "/w/app");
  EXPECT_EQ(find(id("id14"), false), (TranscriptPick{day(2) / "rollout-2025-01-02-id14.jsonl", false}));
  EXPECT_EQ(find(id("id15"), false), std::nullopt);
  // The id match wins over a newer folder match, and is not guessed.
  session(day(15), "rollout-match.jsonl", "/w/app", 5000);
  EXPECT_EQ(find(id("id14"), true), (TranscriptPick{day(2) / "rollout-2025-01-02-id14.jsonl", false}));
  // An id that matches no file falls back, with sole, to the newest file recording the working
  // folder, marked guessed.
  EXPECT_EQ(find(id("nowhere"), true), (TranscriptPick{day(15) / "rollout-match.jsonl", true}));
}

// 2024/12/31 plus 13 days of 2025 make 14 folders, so the old day is the 14th newest and still
// searched. Adding 2025/01/14 makes it the 15th.
TEST_F(CodexDiscovery, DayFoldersSpanMonthsAndYearsInDescendingOrder) {
  session(day(31, 12, 2024), "old-id7.jsonl", "/w/app");
  for (int d = 1; d <= 13; ++d) fs::create_directories(day(d, 1, 2025));
  EXPECT_TRUE(find(id("id7"), false).has_value());  // the 14th newest day is in the year before
  fs::create_directories(day(14, 1, 2025));
  EXPECT_FALSE(find(id("id7"), false).has_value());
}

// Of 250 files f000 to f249, only the 200 highest names (f249 down to f050) are opened, each once.
// f010 records /w/app and is newer at 3000 but is never read, so f050 at 2000 is picked and f049
// cannot be found by id. The 30 .txt names sort above all of them yet take no place among the 200.
TEST_F(CodexDiscovery, OnlyThe200HighestJsonlNamesOfADayAreExamined) {
  char name[32];
  for (int i = 0; i < 250; ++i) {
    std::snprintf(name, sizeof name, "f%03d.jsonl", i);
    session(day(1), name, "/w/other");
  }
  for (int i = 0; i < 30; ++i) {
    std::snprintf(name, sizeof name, "z%03d.txt", i);  // no jsonl: does not count
    write_file(day(1) / name, "");
  }
  session(day(1), "f010.jsonl", "/w/app", 3000);  // newer, but beyond the first 200
  session(day(1), "f050.jsonl", "/w/app", 2000);
  EXPECT_EQ(find(std::nullopt, true), (TranscriptPick{day(1) / "f050.jsonl", true}));
  EXPECT_EQ(cache.files_read(), 200u);
  EXPECT_EQ(find(id("f049"), false), std::nullopt);
  EXPECT_EQ(find(id("f050"), false), (TranscriptPick{day(1) / "f050.jsonl", false}));
}

// Folders are compared with trailing slashes ignored on both sides: "/w/app/" and "/w/app//" equal
// "/w/app", while "/w/application" and "/W/app" do not. The newest mtime wins across days, so b
// (older day, 3000) beats a (newer day, 1000).
TEST_F(CodexDiscovery, FolderMatchIsByTrimmedTextAndNewestTimeWins) {
  session(day(3), "a.jsonl", "/w/app/", 1000);      // newer day, older file
  session(day(1), "b.jsonl", "/w/app", 3000);       // older day, newest file
  session(day(2), "c.jsonl", "/w/application", 9000);
  session(day(2), "d.jsonl", "/W/app", 9000);
  EXPECT_EQ(find(std::nullopt, true), (TranscriptPick{day(1) / "b.jsonl", true}));
  EXPECT_EQ(find(std::nullopt, true, "/w/app//"), (TranscriptPick{day(1) / "b.jsonl", true}));
  EXPECT_EQ(find(std::nullopt, false), std::nullopt);
  fs::remove(day(1) / "b.jsonl");
  EXPECT_EQ(find(std::nullopt, true), (TranscriptPick{day(3) / "a.jsonl", true}));  // "/w/app/" matches "/w/app"
}

// On equal mtimes the first file met is kept. Days go newest first and names descend within a day,
// so day 2's b.jsonl is met before a.jsonl and day 1's z.jsonl.
TEST_F(CodexDiscovery, EqualTimesGoToTheFileMetFirst) {
  session(day(1), "z.jsonl", "/w/app", 1000);
  session(day(2), "a.jsonl", "/w/app", 1000);
  session(day(2), "b.jsonl", "/w/app", 1000);
  EXPECT_EQ(find(std::nullopt, true), (TranscriptPick{day(2) / "b.jsonl", true}));
}

// ".." and "..name" fail is_plain_session_id and match nothing, although the file name ends with
// them. The plain "name" finds the file.
TEST_F(CodexDiscovery, UnsafeIdMatchesNothingByName) {
  session(day(1), "weird..name.jsonl", "/w/other");
  EXPECT_EQ(find(id(".."), false), std::nullopt);
  EXPECT_EQ(find(id("..name"), false), std::nullopt);
  EXPECT_EQ(find(id("name"), false), (TranscriptPick{day(1) / "weird..name.jsonl", false}));
}

TEST(RecordedFolder, FirstTwelveLinesWithinTheFirst256KiB) {
  TempDir tmp;
  const std::string filler = "{\"type\":\"event\"}\n";
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += filler;

  write_file(tmp / "line12.jsonl", eleven + codex_meta("/w/a"));
  EXPECT_EQ(read_recorded_folder(tmp / "line12.jsonl"), "/w/a");
  write_file(tmp / "line13.jsonl", eleven + filler + codex_meta("/w/a"));
  EXPECT_EQ(read_recorded_folder(tmp / "line13.jsonl"), std::nullopt);

  // A first line that passes the 256 KiB mark: the folder behind it is not seen.
  const std::string big = "{\"type\":\"event\",\"pad\":\"" + std::string(256 * 1024, 'p') + "\"}\n";
  write_file(tmp / "late.jsonl", big + codex_meta("/w/a"));
  EXPECT_EQ(read_recorded_folder(tmp / "late.jsonl"), std::nullopt);

  // The last line may end without a line feed.
  write_file(tmp / "nolf.jsonl", filler + "{\"payload\":{\"cwd\":\"/w/b\"}}");
  EXPECT_EQ(read_recorded_folder(tmp / "nolf.jsonl"), "/w/b");

  write_file(tmp / "bad.jsonl", std::string("{\"x\":\"\xff\"}\n") + codex_meta("/w/a"));
  EXPECT_EQ(read_recorded_folder(tmp / "bad.jsonl"), std::nullopt);
  EXPECT_EQ(read_recorded_folder(tmp / "missing.jsonl"), std::nullopt);
}

// Entries are kept per path. A "no folder" answer is reused only while the passed time is
// unchanged, so t2 forces a second read. A found folder is reused for any time, so the rewritten
// "/w/changed" is not seen.
TEST(CodexCwdCacheTest, ReadsAFileAgainOnlyWhenItCannotAnswer) {
  TempDir tmp;
  const fs::path file = tmp / "s.jsonl";
  write_file(file, "{\"type\":\"event\"}\n");
  CodexCwdCache cache;
  // The times are passed in rather than taken from the file, so the test sets them independently
  // of its real mtime.
  const std::chrono::nanoseconds t1{std::chrono::seconds(1000)}, t2{std::chrono::seconds(2000)};

  EXPECT_EQ(cache.recorded_folder(file, t1), std::nullopt);
  EXPECT_EQ(cache.recorded_folder(file, t1), std::nullopt);
  EXPECT_EQ(cache.files_read(), 1u);  // no folder, same time: not read again

  write_file(file, codex_meta("/w/a"));
  EXPECT_EQ(cache.recorded_folder(file, t2), "/w/a");
  EXPECT_EQ(cache.files_read(), 2u);

  write_file(file, codex_meta("/w/changed"));
  EXPECT_EQ(cache.recorded_folder(file, t1), "/w/a");  // a recorded folder is kept whatever the time
  EXPECT_EQ(cache.files_read(), 2u);
  EXPECT_EQ(cache.size(), 1u);
}

// Missing paths fill the cache with "no folder" entries up to kMaxEntries (4096). A known path
// leaves the size alone. A new path when full clears every entry first, leaving one.
TEST(CodexCwdCacheTest, EmptiedWholeBeforeItWouldPass4096Entries) {
  CodexCwdCache cache;
  const std::chrono::nanoseconds t{0};
  for (std::size_t i = 0; i < CodexCwdCache::kMaxEntries; ++i) {
    (void)cache.recorded_folder("/nonexistent/" + std::to_string(i), t);
  }
  EXPECT_EQ(cache.size(), 4096u);
  (void)cache.recorded_folder("/nonexistent/0", t);  // answered from the cache
  EXPECT_EQ(cache.size(), 4096u);
  (void)cache.recorded_folder("/nonexistent/new", t);
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace trovik
