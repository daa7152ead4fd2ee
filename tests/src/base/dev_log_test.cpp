/*
 * Tests the developer log. dev_log_line formats one JSON line per event, text_summary shortens
 * text to a head and a length, and DevLog appends to dev.jsonl in a folder it creates and rotates
 * that file to dev.jsonl.1 by size. The process-wide open_dev_log, dev_log, dev_log_active and
 * dev_log_path manage a single log per process. File tests each get a fresh temporary folder, and
 * the process-wide tests run in child processes because that log can be set only once.
 */
#include "src/base/dev_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

namespace trovik {
namespace {

namespace fs = std::filesystem;

// The file is read in binary so byte counts and the zeros of sparse files compare exactly.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Masking with 07777 keeps only the permission and special bits, so the result compares directly
  // with octal modes like 0700.
  return st.st_mode & 07777;
}

// A fresh temporary folder per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the string's own buffer becomes the path of the
    // folder it created.
    std::string tmpl = (fs::temp_directory_path() / "trovik-devlog-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The error_code overload means cleanup never throws, even if a test already removed the
    // folder.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST(DevLogLine, MembersSortedWithTheTimeInMilliseconds) {
  struct Case {
    double t;
    const char* event;
    Json fields;
    std::string line;
  };
  // Members come out in sorted order, and t is rounded to milliseconds and always written with a
  // fraction. Traced: 0.0005 rounds up to 0.001, 12.25 stays as it is, a negative time becomes
  // 0.0, and NaN or infinity become null.
  const Case cases[] = {
      {1700000000.1234, "note", Json{{"text", "x"}}, R"({"ev":"note","t":1700000000.123,"text":"x"})"},
      {1700000000.0, "launch", Json::object(), R"({"ev":"launch","t":1700000000.0})"},
      {0.0005, "x", Json::object(), R"({"ev":"x","t":0.001})"},
      {12.25, "x", Json::object(), R"({"ev":"x","t":12.25})"},
      {-5.5, "x", Json::object(), R"({"ev":"x","t":0.0})"},
      {std::nan(""), "x", Json::object(), R"({"ev":"x","t":null})"},
      {std::numeric_limits<double>::infinity(), "x", Json::object(), R"({"ev":"x","t":null})"},
      // Fields that are not an object are dropped.
      {1.0, "x", Json(), R"({"ev":"x","t":1.0})"},
      {1.0, "x", Json("text"), R"({"ev":"x","t":1.0})"},
      {1.0, "x", Json::array({1, 2}), R"({"ev":"x","t":1.0})"},
      // A field named "t" or "ev" replaces the line's own.
      {1.0, "x", Json{{"ev", "y"}, {"t", 7}}, R"({"ev":"y","t":7})"},
      {1.0, "tavro_call", Json{{"method", "ping"}, {"ms", 3u}, {"error", nullptr}, {"params", Json::object()}},
       R"({"error":null,"ev":"tavro_call","method":"ping","ms":3,"params":{},"t":1.0})"},
      // Invalid UTF-8 never stops a line.
      {1.0, "x", Json{{"path", "a\xff"}}, "{\"ev\":\"x\",\"path\":\"a\xef\xbf\xbd\",\"t\":1.0}"},
  };
  // Every line ends in a newline, which the file tests rely on when they count lines.
  for (const Case& c : cases) EXPECT_EQ(dev_log_line(c.t, c.event, c.fields), c.line + "\n") << c.line;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TextSummary, FirstFiveWordsCutTo40CharactersAndTheWholeLength) {
  struct Case {
    std::string text;
    std::string head;
    std::uint64_t len;
  };
  // The head is the first five words, split on any whitespace including Unicode spaces and joined
  // by single spaces, then cut to 40 characters. len counts the characters of the whole text, so
  // "cafés" (6 bytes) gives 5 and four blanks give 4.
  const Case cases[] = {
      {"a phone asked for another start too soon: refused", "a phone asked for another", 49},
      {"", "", 0},
      {" \t\n ", "", 4},
      {repeat("w", 60), repeat("w", 40), 60},
      {"caf\xc3\xa9s", "caf\xc3\xa9s", 5},
      {repeat("\xc3\xa9", 42), repeat("\xc3\xa9", 40), 42},
      {"  one\u3000two\u00a0\u00a0three\n\nfour five six", "one two three four five", 31},
      {"alpha beta gamma delta epsilon zeta", "alpha beta gamma delta epsilon", 35},
      {"abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij", "abcdefghij abcdefghij abcdefghij abcdefg", 54},
  };
  for (const Case& c : cases) {
    const Json s = text_summary(c.text);
    EXPECT_EQ(s, (Json{{"head", c.head}, {"len", c.len}})) << c.text;
    // len must be stored as an unsigned number, not only compare equal to one.
    EXPECT_TRUE(s["len"].is_number_unsigned());
  }
}

using DevLogFile = TempDir;

TEST_F(DevLogFile, OpensPrivatelyAndAppends) {
  const fs::path folder = dir_ / "state" / "trovik";
  // Missing folders are created with mode 0700 and the file with 0600. size counts the bytes
  // written, here 4 plus 4.
  auto log = DevLog::open(folder);
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ((*log)->path(), folder / "dev.jsonl");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dir_ / "state"), 0700u);
  EXPECT_EQ(mode_of(folder / "dev.jsonl"), 0600u);
  (*log)->append("one\n");
  (*log)->append("two\n");
  EXPECT_EQ((*log)->size(), 8u);
  EXPECT_EQ(read_all(folder / "dev.jsonl"), "one\ntwo\n");

  // Reopening appends, counting what is already there.
  log->reset();
  auto again = DevLog::open(folder);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->size(), 8u);
  (*again)->append("three\n");
  EXPECT_EQ(read_all(folder / "dev.jsonl"), "one\ntwo\nthree\n");
}

TEST_F(DevLogFile, ExistingFoldersAndFilesKeepTheirModes) {
  fs::create_directory(dir_ / "shared");
  fs::permissions(dir_ / "shared", fs::perms(0755));
  std::ofstream(dir_ / "shared" / "dev.jsonl") << "old\n";
  fs::permissions(dir_ / "shared" / "dev.jsonl", fs::perms(0644));
  // Opening does not tighten the modes of a folder or file that already exists.
  auto log = DevLog::open(dir_ / "shared");
  ASSERT_TRUE(log);
  EXPECT_EQ(mode_of(dir_ / "shared"), 0755u);
  EXPECT_EQ(mode_of(dir_ / "shared" / "dev.jsonl"), 0644u);
}

TEST_F(DevLogFile, OpenFailureNamesThePath) {
  // A regular file where a folder should be makes folder creation fail. The error starts with "dev
  // log: ", includes the system's wording and names the full file path.
  std::ofstream(dir_ / "blocker") << "x";
  auto log = DevLog::open(dir_ / "blocker" / "trovik");
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().rfind("dev log: ", 0), 0u) << log.error();
  EXPECT_NE(log.error().find("os error"), std::string::npos) << log.error();
  EXPECT_NE(log.error().find((dir_ / "blocker" / "trovik" / "dev.jsonl").string()), std::string::npos) << log.error();
}

// The file is made big without writing it (a sparse file), as an existing log
// would be.
void make_file_of_size(const fs::path& p, std::uint64_t size) {
  // Creating or truncating the file and then resizing it gives it the size without writing any
  // data.
  std::ofstream(p, std::ios::binary).close();
  fs::resize_file(p, size);
}

// A line is written without rotation when the current size plus the line is at most the limit.
// Traced: limit minus 10, plus 10 bytes, is exactly the limit. The next 2 bytes would pass it, so
// the full file first replaces dev.jsonl.1 and "x\n" starts a fresh file with mode 0600.
TEST_F(DevLogFile, RotatesBeforeALineWouldPassTheLimit) {
  const fs::path file = dir_ / "dev.jsonl";
  const fs::path old = dir_ / "dev.jsonl.1";
  std::ofstream(old) << "older rotation\n";
  make_file_of_size(file, kDevLogLimit - 10);
  auto log = DevLog::open(dir_);
  ASSERT_TRUE(log);
  EXPECT_EQ((*log)->size(), kDevLogLimit - 10);

  // Exactly to the limit: no rotation.
  (*log)->append("123456789\n");
  EXPECT_EQ(fs::file_size(file), kDevLogLimit);
  EXPECT_EQ(read_all(old), "older rotation\n");

  // Any further line rotates first; the older dev.jsonl.1 is replaced.
  (*log)->append("x\n");
  EXPECT_EQ(fs::file_size(old), kDevLogLimit);
  EXPECT_EQ(read_all(file), "x\n");
  EXPECT_EQ((*log)->size(), 2u);
  EXPECT_EQ(mode_of(file), 0600u);
}

// A line larger than the limit still rotates the current file away and is then written whole into
// a fresh file. It is not split or refused.
TEST_F(DevLogFile, ALineLongerThanTheLimitGoesWholeIntoAFreshFile) {
  const fs::path file = dir_ / "dev.jsonl";
  const fs::path old = dir_ / "dev.jsonl.1";
  auto log = DevLog::open(dir_);
  ASSERT_TRUE(log);
  (*log)->append("first\n");
  const std::string big(kDevLogLimit + 5, 'b');
  (*log)->append(big);
  EXPECT_EQ(read_all(old), "first\n");
  EXPECT_EQ(fs::file_size(file), big.size());

  // The next line rotates the big one away.
  (*log)->append("next\n");
  EXPECT_EQ(fs::file_size(old), big.size());
  EXPECT_EQ(read_all(file), "next\n");
}

// An empty file is never rotated, so the existing dev.jsonl.1 survives and the oversized line goes
// straight into dev.jsonl.
TEST_F(DevLogFile, AnEmptyFileIsNotRotatedOverTheOlderOne) {
  std::ofstream(dir_ / "dev.jsonl.1") << "kept\n";
  auto log = DevLog::open(dir_);
  ASSERT_TRUE(log);
  (*log)->append(std::string(kDevLogLimit + 1, 'b'));
  EXPECT_EQ(read_all(dir_ / "dev.jsonl.1"), "kept\n");
  EXPECT_EQ(fs::file_size(dir_ / "dev.jsonl"), kDevLogLimit + 1);
}

// While the rename fails, every line is still appended. Traced: limit minus 2, plus three 2-byte
// lines, gives limit plus 4, and size tracks that. Each later append tries the rotation again, so
// once the folder is removed, "d\n" rotates.
TEST_F(DevLogFile, AFailedRotationKeepsEveryLineAndTriesAgain) {
  const fs::path file = dir_ / "dev.jsonl";
  const fs::path old = dir_ / "dev.jsonl.1";
  // A non-empty folder in the way: the file cannot be renamed over it.
  fs::create_directories(old / "in-the-way");
  std::ofstream(file) << "kept line\n";
  fs::resize_file(file, kDevLogLimit - 2);
  auto log = DevLog::open(dir_);
  ASSERT_TRUE(log);
  (*log)->append("a\n");
  (*log)->append("b\n");
  (*log)->append("c\n");
  EXPECT_EQ(fs::file_size(file), kDevLogLimit + 4);
  EXPECT_EQ(read_all(file).substr(0, 10), "kept line\n");
  EXPECT_EQ(read_all(file).substr(kDevLogLimit - 2), "a\nb\nc\n");
  EXPECT_EQ((*log)->size(), kDevLogLimit + 4);

  fs::remove_all(old);
  (*log)->append("d\n");
  EXPECT_EQ(fs::file_size(old), kDevLogLimit + 4);
  EXPECT_EQ(read_all(file), "d\n");
}

TEST_F(DevLogFile, AFileMovedAwayIsStartedAnewAtRotation) {
  const fs::path file = dir_ / "dev.jsonl";
  make_file_of_size(file, kDevLogLimit);
  auto log = DevLog::open(dir_);
  ASSERT_TRUE(log);
  // When rotation comes, the path holds nothing to move. So no dev.jsonl.1 appears, and a new
  // dev.jsonl starts with the line.
  fs::rename(file, dir_ / "elsewhere");
  (*log)->append("x\n");
  EXPECT_EQ(read_all(file), "x\n");
  EXPECT_FALSE(fs::exists(dir_ / "dev.jsonl.1"));
}

TEST_F(DevLogFile, LinesOfManyThreadsNeverInterleave) {
  auto log = DevLog::open(dir_);
  ASSERT_TRUE(log);
  DevLog& l = **log;
  constexpr int kThreads = 6;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&l, t] {
      for (int i = 0; i < kLines; ++i) {
        // Padding of 200 to 450 bytes makes the lines long enough that mixed writes would be
        // likely. Each line parsing as JSON shows that no two lines were interleaved.
        l.append(dev_log_line(1.0, "x", Json{{"thread", t}, {"i", i}, {"pad", std::string(200 + t * 50, 'p')}}));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(read_all(dir_ / "dev.jsonl"));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ASSERT_TRUE(parse_json(line)) << line;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// The process-wide log is set once per process, so each case runs in a child
// process of its own and reports through its exit code.
class ProcessLog : public TempDir {};

void expect_in_child(const std::function<bool()>& body) {
  // EXPECT_EXIT runs the body in a child process. _Exit skips destructors and exit handlers, so
  // the exit code alone reports whether the body returned true.
  EXPECT_EXIT(std::_Exit(body() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessLog, OffMeansNoFileAndNoLines) {
  const fs::path folder = dir_ / "trovik";
  expect_in_child([&] {
    dev_log("note", Json{{"text", "before"}});
    // Turning the log off still succeeds, with no path. That first call settles it: earlier and
    // later lines are discarded, a later request to turn it on is ignored, and the folder is never
    // created.
    auto opened = open_dev_log(false, folder);
    if (!opened || opened->has_value()) return false;
    dev_log("note", Json{{"text", "x"}});
    if (dev_log_active() || dev_log_path()) return false;
    // Later calls change nothing.
    auto later = open_dev_log(true, folder);
    if (!later || later->has_value() || dev_log_active()) return false;
    return !fs::exists(folder);
  });
}

TEST_F(ProcessLog, OnWritesLinesFromAnyThread) {
  const fs::path folder = dir_ / "trovik";
  expect_in_child([&] {
    // Lines logged before the open are dropped, so the file ends up holding exactly the note and
    // the line from the other thread.
    dev_log("note", Json{{"text", "dropped"}});
    auto opened = open_dev_log(true, folder);
    if (!opened || *opened != folder / "dev.jsonl") return false;
    if (!dev_log_active() || dev_log_path() != folder / "dev.jsonl") return false;
    dev_log("note", Json{{"text", "x"}});
    std::thread([] { dev_log("tavro", Json{{"link", "up"}}); }).join();
    // A second open changes nothing.
    auto later = open_dev_log(true, dir_ / "other");
    if (!later || later->has_value() || fs::exists(dir_ / "other")) return false;
    std::istringstream lines(read_all(folder / "dev.jsonl"));
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    if (std::getline(lines, third)) return false;
    auto a = parse_json(first);
    auto b = parse_json(second);
    if (!a || !b) return false;
    const double t = (*a)["t"].get<double>();
    // Each line starts with ev and then t. t is wall-clock seconds, above 1.6e9, with at most
    // three decimals.
    return first.rfind(R"({"ev":"note","t":)", 0) == 0 && (*a)["text"] == "x" && (*b)["ev"] == "tavro" &&
           (*b)["link"] == "up" && t > 1.6e9 && std::round(t * 1000) / 1000 == t;
  });
}

TEST_F(ProcessLog, AFailedOpenLeavesNoLog) {
  std::ofstream(dir_ / "blocker") << "x";
  const fs::path folder = dir_ / "blocker" / "trovik";
  expect_in_child([&] {
    // A failed open returns an error with the "dev log: " prefix and leaves logging inactive with
    // no path.
    auto opened = open_dev_log(true, folder);
    if (opened || opened.error().rfind("dev log: ", 0) != 0) return false;
    dev_log("note", Json{{"text", "x"}});
    return !dev_log_active() && !dev_log_path();
  });
}

}  // namespace
}  // namespace trovik
