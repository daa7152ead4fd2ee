/*
 * Checks speak() by putting only a scratch bin folder on PATH and placing scripts there under
 * synthesizer names that record what they were given. The tests show that the text arrives
 * cleaned, as one argument, and that the next synthesizer is used when the first is absent. They
 * also show that the synthesizer's standard streams are tied to /dev/null, and that speak returns
 * false when there is nothing to say or no synthesizer.
 */
#include "src/voice/speech.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/src/voice/voice_testing.h"

namespace trovik {
namespace {

using testing::ScratchDir;
using testing::read_file;

// A stand-in synthesizer that writes its arguments, one a line, to a file.
void fake_synthesizer(const std::filesystem::path& folder, const std::string& name,
                      const std::filesystem::path& out) {
  const std::filesystem::path script = folder / name;
  // Prints each argument on its own line to a .tmp file, then moves it into place, so the output
  // file appears only when complete and wait_until never sees it half written.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << out.string()
                        << ".tmp && /bin/mv " << out.string() << ".tmp " << out.string() << "\n";
  ::chmod(script.c_str(), 0755);
}

class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    // PATH is replaced by the bin folder alone, so speak finds only the scripts put there;
    // TearDown restores the saved value.
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    std::filesystem::create_directories(bin_);
    ::setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

  ScratchDir dir_;
  std::filesystem::path bin_ = dir_ / "bin";
  std::filesystem::path said_ = dir_ / "said.txt";
  std::string saved_path_;
};

TEST_F(Speech, TheCleanedTextIsOneArgumentNeverAShellLine) {
  fake_synthesizer(bin_, "espeak-ng", said_);
  // Shell syntax in the text stays inert: it arrives as a single line, so a single argument, with
  // the leading dashes, backticks, ~, $ and ❯ stripped.
  ASSERT_TRUE(speak("--- claude needs you: Run `rm -rf ~`; $(reboot) ❯ 1. Yes"));
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(said_); }));
  EXPECT_EQ(read_file(said_), "claude needs you: Run rm -rf ; (reboot) 1. Yes\n");
}

TEST_F(Speech, TheNextSynthesizerWhenTheFirstIsMissing) {
  // Only spd-say is on PATH, so speak falls back to it.
  fake_synthesizer(bin_, "spd-say", said_);
  ASSERT_TRUE(speak("read aloud on"));
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(said_); }));
  EXPECT_EQ(read_file(said_), "read aloud on\n");
}

// The speech process reads nothing of ours and writes nowhere, even while our
// own standard input is a pipe someone could be writing to.
TEST_F(Speech, TheSynthesizersStreamsAreConnectedToNothing) {
  const std::filesystem::path script = bin_ / "espeak-ng";
  // The script records where its descriptors 0, 1 and 2 point, read through /proc, and writes
  // through a .tmp file as above.
  std::ofstream(script) << "#!/bin/sh\ni=$(/usr/bin/readlink /proc/$$/fd/0); o=$(/usr/bin/readlink /proc/$$/fd/1); "
                        << "e=$(/usr/bin/readlink /proc/$$/fd/2)\nprintf '%s\\n%s\\n%s\\n' \"$i\" \"$o\" \"$e\" > "
                        << said_.string() << ".tmp && /bin/mv " << said_.string() << ".tmp " << said_.string() << "\n";
  ::chmod(script.c_str(), 0755);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Standard input is the pipe only while speak starts the process, then it is restored, and all
  // three extra descriptors are closed.
  const int saved_stdin = ::dup(STDIN_FILENO);
  ::dup2(pipe_fds[0], STDIN_FILENO);
  const bool started = speak("read aloud on");
  ::dup2(saved_stdin, STDIN_FILENO);
  for (int fd : {saved_stdin, pipe_fds[0], pipe_fds[1]}) ::close(fd);
  ASSERT_TRUE(started);
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(said_); }));
  EXPECT_EQ(read_file(said_), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(Speech, NothingToSayOrNoSynthesizer) {
  fake_synthesizer(bin_, "espeak-ng", said_);
  // Text that cleans to nothing, only symbols or dashes, is not spoken.
  EXPECT_FALSE(speak("★★★"));
  EXPECT_FALSE(speak(" -- "));
  std::filesystem::remove(bin_ / "espeak-ng");
  // With no synthesizer left on PATH, speak fails.
  EXPECT_FALSE(speak("claude needs you"));
  // No call above ran a script.
  EXPECT_FALSE(std::filesystem::exists(said_));
}

}  // namespace
}  // namespace trovik
