/*
 * Runs fetch_model against a local HTTP stub. It checks that a model is put in place only when its
 * size and sha256 match, and that refused, failed and cancelled downloads leave nothing in the
 * models folder. It also checks that a stalled transfer ends by cancel or by the low-speed limit.
 * The Download fixture ties a body to a SpeechModel row through row_for, and fetch shares one
 * DownloadControl, so a test can read progress or cancel from another thread. Other tests cover a
 * models folder that cannot be made or listed, removal of part files left by ended processes,
 * PartFile naming and creation, and the model table and its address.
 */
#include "src/voice/model_download.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>

#include "src/platform/io_error.h"
#include "src/voice/part_file.h"
#include "tests/src/voice/http_stub.h"
#include "tests/src/voice/voice_testing.h"

namespace trovik {
namespace {

using testing::HttpStub;
using testing::ScratchDir;
using testing::read_file;
using testing::StubResponse;
using testing::sha256_hex;

// The fixed seed 7 gives the same n bytes every run, each the low byte of a 32-bit draw, so every
// test sees the same body and digest.
std::string random_body(std::size_t n) {
  std::mt19937 random(7);
  std::string body(n, '\0');
  for (char& c : body) c = static_cast<char>(random());
  return body;
}

// What the models folder holds, by file name.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code form makes a missing or unreadable folder list as empty instead of throwing,
  // which lets tests expect no entries when the folder was never made.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  // Sorted, so lists compare equal whatever order the directory returns.
  std::sort(names.begin(), names.end());
  return names;
}

class Download : public ::testing::Test {
 protected:
  // Keeps any proxy set in the environment from being used for the stub's local address.
  void SetUp() override { ::setenv("no_proxy", "127.0.0.1", 1); }

  // The row a test serves: its name, the body's size and digest.
  SpeechModel row_for(const std::string& body) {
    // The row carries the body's own digest and exact size, so the unaltered body verifies.
    digest_ = sha256_hex(body);
    return SpeechModel{"ggml-test.en.bin", digest_, body.size(), 1, true};
  }
  DownloadResult fetch(HttpStub& stub, const SpeechModel& row, const DownloadLimits& limits = {}) {
    // Uses the fixture's control_, so a test can read its progress or cancel it; model_url joins
    // the stub's base with the row's name.
    return fetch_model(target_, row, model_url(stub.base(), row), control_, limits);
  }

  ScratchDir dir_;
  std::filesystem::path folder_ = dir_ / "models";
  std::filesystem::path target_ = folder_ / "ggml-test.en.bin";
  DownloadControl control_;
  std::string digest_;
  // 300,000 random bytes, enough to be stalled part way, after 100,000 bytes, in the cancel test.
  const std::string body_ = random_body(300'000);
};

TEST_F(Download, AVerifiedModelIsPutInPlace) {
  HttpStub stub({.body = body_});
  const SpeechModel row = row_for(body_);
  ASSERT_TRUE(fetch(stub, row));
  EXPECT_EQ(read_file(target_), body_);
  // Progress counts exactly the body's bytes once the download succeeds.
  EXPECT_EQ(control_.progress.load(), body_.size());
  // Only the model remains: the part file is moved into place, not left beside it.
  EXPECT_EQ(folder_names(folder_), std::vector<std::string>{"ggml-test.en.bin"});
  // One request, for the path model_url builds under the stub's base.
  EXPECT_EQ(stub.paths(), std::vector<std::string>{"/whisper.cpp/resolve/main/ggml-test.en.bin"});
}

TEST_F(Download, ChunkedBodiesAndAnEarlierModelReplacedOnlyWhenVerified) {
  std::filesystem::create_directories(folder_);
  std::ofstream(target_) << "the model from before";
  {
    HttpStub wrong({.body = body_});
    SpeechModel row = row_for(body_);
    // A digest of the right length that does not match the body, so only the sha256 check can
    // refuse it.
    std::string other_digest(64, '0');
    row.sha256 = other_digest;
    EXPECT_EQ(fetch(wrong, row), std::unexpected(std::string("ggml-test.en.bin failed its sha256 check; not kept")));
    // The failed download leaves the earlier file untouched.
    EXPECT_EQ(read_file(target_), "the model from before");
  }
  // The same bytes sent chunked, with no length given up front, still verify and replace the
  // earlier model.
  HttpStub chunked({.body = body_, .chunked = true});
  ASSERT_TRUE(fetch(chunked, row_for(body_)));
  EXPECT_EQ(read_file(target_), body_);
  EXPECT_EQ(folder_names(folder_), std::vector<std::string>{"ggml-test.en.bin"});
}

TEST_F(Download, RefusedBodiesLeaveNothingBehind) {
  struct Case {
    const char* what;
    StubResponse response;
    std::string expected;  // the message, or its start when it ends with "…"
  };
  const std::string shorter = body_.substr(0, body_.size() - 1);
  const std::string longer = body_ + "x";
  // A body one byte off either way is refused: short by the digest, long by size whether the
  // length is announced or counted while chunked; an HTTP error and an empty body are refused too.
  const Case cases[] = {
      {"one byte short", {.body = shorter}, "ggml-test.en.bin failed its sha256 check; not kept"},
      {"one byte long, announced", {.body = longer}, "download is bigger than the model should be"},
      {"one byte long, chunked", {.body = longer, .chunked = true}, "download is bigger than the model should be"},
      {"not found", {.status = 404, .body = "no such model"}, "download failed: The requested URL returned error: 404"},
      {"empty", {.body = ""}, "ggml-test.en.bin failed its sha256 check; not kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpStub stub(c.response);
    DownloadControl control;
    const SpeechModel row = row_for(body_);
    // A fresh control for each case keeps progress and cancel from carrying over between cases.
    EXPECT_EQ(fetch_model(target_, row, model_url(stub.base(), row), control), std::unexpected(c.expected));
    EXPECT_EQ(folder_names(folder_), std::vector<std::string>{});
  }
}

TEST_F(Download, CancelActsAtOnceEvenOnAStalledConnection) {
  // The server sends a third of the body, then nothing; only a cancel ends
  // this transfer before its time-outs (which are minutes away).
  HttpStub stub({.body = body_, .stall_after = 100'000});
  const SpeechModel row = row_for(body_);
  DownloadResult result;
  std::thread thread([&] { result = fetch(stub, row); });
  // Cancels only after at least 100,000 bytes have arrived, so the transfer is known to be stalled
  // mid-body.
  ASSERT_TRUE(testing::wait_until([&] { return control_.progress.load() >= 100'000; }));
  const auto cancelled = std::chrono::steady_clock::now();
  control_.request_cancel();
  thread.join();
  // The join must come well within 30 seconds, far sooner than the transfer's own time-outs.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(30));
  EXPECT_EQ(result, std::unexpected(std::string("download cancelled")));
  EXPECT_EQ(folder_names(folder_), std::vector<std::string>{});

  // Cancelled before it began: nothing is fetched.
  DownloadControl early;
  // Setting the flag before the call makes fetch_model stop before any download.
  early.cancel = true;
  EXPECT_EQ(fetch_model(target_, row, model_url(stub.base(), row), early),
            std::unexpected(std::string("download cancelled")));
  EXPECT_EQ(folder_names(folder_), std::vector<std::string>{});
}

TEST_F(Download, AStalledTransferFailsOnTheLowSpeedLimit) {
  HttpStub stub({.body = body_, .stall_after = 1'000});
  // At a limit of 1,000 bytes a second over 1 second, a transfer that stops after 1,000 bytes
  // falls below it and fails.
  const DownloadResult result = fetch(stub, row_for(body_), {.slow_bytes_per_sec = 1'000, .slow_secs = 1});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("download failed: ")) << result.error();
  EXPECT_EQ(folder_names(folder_), std::vector<std::string>{});
}

TEST_F(Download, AModelsFolderThatCannotBeMade) {
  // A plain file at the folder's path stops the folder from being made.
  std::ofstream(dir_ / "models") << "a file where the folder should be";
  HttpStub stub({.body = body_});
  const DownloadResult result = fetch(stub, row_for(body_));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with(folder_.string() + ": ")) << result.error();
  // No request reaches the stub, so the folder is made before anything is fetched.
  EXPECT_EQ(stub.requests(), 0);
}

// A models folder that cannot be listed fails the download with the reason,
// on the download's own thread, before anything is fetched. The process may
// open no more files, so the listing is refused by the system itself; that
// runs in a fresh process of its own.
TEST_F(Download, AModelsFolderThatCannotBeListedFailsTheDownload) {
  std::filesystem::create_directories(folder_);
  // The threadsafe style runs the statement in a freshly started process, so the file limit set
  // inside never reaches this one; the previous style is put back afterwards.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // dup(0) returns the lowest free descriptor number, and capping the soft limit at that number
  // makes any new open fail with EMFILE, so listing the folder fails; the address on port 9 is
  // never reached, the limit is restored before any output, and the process exits 0 only if the
  // cap took hold, the download failed and its message matched.
  EXPECT_EXIT(
      {
        const SpeechModel row = row_for(body_);
        const std::string expected = folder_.string() + ": " + platform::os_error_text(EMFILE);
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        rlimit saved{};
        bool ok = lowest_free >= 0 && ::getrlimit(RLIMIT_NOFILE, &saved) == 0;
        rlimit capped = saved;
        capped.rlim_cur = static_cast<rlim_t>(lowest_free);
        ok = ok && ::setrlimit(RLIMIT_NOFILE, &capped) == 0;
        DownloadControl control;
        const DownloadResult result = fetch_model(target_, row, "http://127.0.0.1:9/none", control);
        ok = ::setrlimit(RLIMIT_NOFILE, &saved) == 0 && ok;
        if (!ok || result) std::fprintf(stderr, "failed: %s\n", ok ? "the download went on" : "the limit");
        if (!result && result.error() != expected) {
          // Shows the actual and the expected message side by side, which the exit code alone
          // would hide.
          std::fprintf(stderr, "failed: %s instead of %s\n", result.error().c_str(), expected.c_str());
        }
        std::_Exit(ok && !result && result.error() == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// The id of a process that has ended (and been reaped).
int ended_process_id() {
  // The child exits at once and waitpid reaps it, so the returned id belongs to a process that has
  // ended.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<int>(child);
}

TEST_F(Download, PartFilesOfEndedProcessesAreRemovedWhenADownloadStarts) {
  std::filesystem::create_directories(folder_);
  const int ended = ended_process_id();
  // Named as a download names them, stem then pid then eight hex digits then .part, for a pid that
  // has ended: these two are removed.
  const std::vector<std::string> stale{"ggml-test.en." + std::to_string(ended) + "-0123abcd.part",
                                       "ggml-small.en." + std::to_string(ended) + "-ffffffff.part"};
  // Ours and init's are running; the rest are not named as a download names them.
  const std::vector<std::string> kept{"ggml-test.en." + std::to_string(::getpid()) + "-00000000.part",
                                      "ggml-test.en.1-12345678.part", "ggml-test.en.part",
                                      "ggml-test.en." + std::to_string(ended) + "-xyz.part",
                                      "notes." + std::to_string(ended) + "-0123abcd.txt"};
  for (const auto& name : stale) std::ofstream(folder_ / name) << "half a model";
  for (const auto& name : kept) std::ofstream(folder_ / name) << "keep me";
  // A 404 makes the download fail, which shows the clean-up happens when the download starts,
  // whatever its outcome.
  HttpStub stub({.status = 404, .body = "not here"});
  EXPECT_FALSE(fetch(stub, row_for(body_)));
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_names(folder_), expected);
}

TEST(PartFile, UniqueNamesCreatedNewAndNeverThroughALink) {
  ScratchDir dir;
  // Two calls for the same target give different names, both keeping the target's stem and ending
  // in .part.
  const std::filesystem::path a = PartFile::name_for(dir / "ggml-base.en.bin");
  EXPECT_NE(a, PartFile::name_for(dir / "ggml-base.en.bin"));
  EXPECT_TRUE(a.filename().string().starts_with("ggml-base.en.")) << a;
  EXPECT_EQ(a.extension(), ".part");

  std::ofstream(dir / "planted") << "keep me";
  std::filesystem::create_symlink(dir / "planted", dir / "link.part");
  // create refuses a path that is a link or an existing file, and the file behind the link keeps
  // its contents.
  EXPECT_FALSE(PartFile::create(dir / "link.part"));
  EXPECT_FALSE(PartFile::create(dir / "planted"));
  EXPECT_EQ(read_file(dir / "planted"), "keep me");
  {
    // Written to but never put in place, the part file is deleted when it goes out of scope.
    auto part = PartFile::create(a);
    ASSERT_TRUE(part);
    ASSERT_TRUE(part->write("half a model"));
  }
  EXPECT_FALSE(std::filesystem::exists(a));  // never put in place: deleted
}

TEST(SpeechModels, TheTableAndTheAddress) {
  // Entry 1's address is the public base followed by the resolve/main path and the model's name.
  EXPECT_EQ(model_url(kModelBaseUrl, kSpeechModels[1]),
            "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin");
  // The body time-out for entry 1's size, pinned to a fixed number.
  EXPECT_EQ(DownloadLimits::body_secs(kSpeechModels[1].size), 2'317);
  // Each digest in the table is 64 characters, a full sha256 in hex.
  for (const SpeechModel& m : kSpeechModels) EXPECT_EQ(m.sha256.size(), 64u) << m.name;
  EXPECT_FALSE(kSpeechModels[2].offered);
}

}  // namespace
}  // namespace trovik
