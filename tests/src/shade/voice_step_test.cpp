/*
 * Drives the step that turns heard speech into actions on the app, and the announcements of
 * blocked agents, against an AppRig with two panes. Spoken keys carry the question seen when V was
 * pressed and are refused when it has changed; prompts are capped in length and need a known pane;
 * notes go to the notice. Announcements run a script on PATH that writes what it was asked to say
 * to a file, and time is passed in explicitly so due times can be stepped over. A last test shows
 * a finished model download becoming what the menu's model field writes back.
 */
#include "src/shade/voice_step.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/src/shade/app_rig.h"
#include "tests/src/shade/settings_env.h"
#include "tests/src/voice/http_stub.h"
#include "tests/src/voice/voice_testing.h"

namespace trovik {
namespace {

using testing::AppRig;
using testing::ask_of;
using testing::make_agent;
using testing::yes_no_screen;
using Heard = VoiceEvent::Heard;

// The notice text, empty when there is none.
std::string notice(const ShadeApp& app) { return app.herd.notice.value_or(""); }

class VoiceStep : public ::testing::Test {
 protected:
  // Pane p1 is blocked on a yes/no screen and p2 is idle; the tests address them by these ids.
  void SetUp() override {
    rig_.connect();
    rig_.add(make_agent("w1:p1", "api", AgentStatus::blocked, yes_no_screen()));
    rig_.add(make_agent("w1:p2", "web", AgentStatus::idle));
  }
  // Feeds one heard utterance as a single event; the time defaults to 10.0.
  void hear(Heard heard, double now = 10.0) {
    handle_voice_events(rig_.app, {VoiceEvent{std::move(heard)}}, now);
  }
  AppRig rig_;
};

TEST_F(VoiceStep, SpokenKeysAnswerWithTheQuestionSeenAtThePress) {
  const std::string ask = ask_of(yes_no_screen());
  hear({"yes", ask, {VoiceCommand::Keys{"w1:p1", "1"}}});
  // The key was queued once, together with the question it answers.
  ASSERT_EQ(rig_.app.answers.pending.size(), 1u);
  EXPECT_EQ(rig_.app.answers.pending[0].key, "1");
  EXPECT_EQ(rig_.app.answers.pending[0].ask, ask);
  EXPECT_TRUE(notice(rig_.app).starts_with("\u201cyes\u201d \u00b7 API \u2190 ")) << notice(rig_.app);

  // The question changed since V went down: refused, and said so.
  hear({"two", std::string(16, '0'), {VoiceCommand::Keys{"w1:p1", "2"}}});
  // A question that no longer matches is refused: still one pending answer.
  EXPECT_EQ(rig_.app.answers.pending.size(), 1u);
  EXPECT_TRUE(notice(rig_.app).starts_with("\u201ctwo\u201d \u00b7 API \u2190 2 not sent")) << notice(rig_.app);

  // With no question seen at the press, a key is not sent at all.
  hear({"seven", std::nullopt, {VoiceCommand::Keys{"w1:p1", "x"}}});
  EXPECT_EQ(notice(rig_.app), "\u201cseven\u201d \u00b7 not sent");
}

TEST_F(VoiceStep, PromptsUpToFourThousandCharactersToAKnownPane) {
  const std::string longest(4000, 'a');
  hear({"long", std::nullopt, {VoiceCommand::Prompt{"w1:p2", longest}}});
  EXPECT_TRUE(notice(rig_.app).starts_with("\u201clong\u201d \u00b7 WEB \u2190 ")) << notice(rig_.app);
  EXPECT_FALSE(rig_.sent().empty());

  // One character past 4000 and the prompt is refused.
  hear({"longer", std::nullopt, {VoiceCommand::Prompt{"w1:p2", longest + "a"}}});
  EXPECT_EQ(notice(rig_.app), "\u201clonger\u201d \u00b7 not sent");
  hear({"gone", std::nullopt, {VoiceCommand::Prompt{"w9:p9", "run"}}});
  EXPECT_EQ(notice(rig_.app), "\u201cgone\u201d \u00b7 not sent");
  EXPECT_TRUE(rig_.sent().empty());
}

TEST_F(VoiceStep, NotesAndTheMenusPendingNote) {
  hear({"codex", std::nullopt, {VoiceCommand::Note{"what should CODEX do?"}}});
  EXPECT_EQ(notice(rig_.app), "\u201ccodex\u201d \u00b7 what should CODEX do?");
  // A bare note replaces the notice as it is, with no quoted words before it.
  handle_voice_events(rig_.app, {VoiceEvent{VoiceEvent::Note{"heard nothing"}}}, 11.0);
  EXPECT_EQ(notice(rig_.app), "heard nothing");

  // A note the menu left pending is shown on the next step and then cleared.
  rig_.app.voice.pending_note = "no system voice found (say, spd-say, espeak-ng); nothing will be read";
  rig_.host.next_frame(12.0);
  voice_step(rig_.app, rig_.host, 12.0);
  EXPECT_EQ(notice(rig_.app), "no system voice found (say, spd-say, espeak-ng); nothing will be read");
  EXPECT_FALSE(rig_.app.voice.pending_note);
}

TEST_F(VoiceStep, HoldingVWithoutAModelSaysWhereItLooked) {
  rig_.app.config.voice.talk = true;
  rig_.app.config.voice.model = "/nonexistent/ggml-base.en.bin";
  // Held together with Ctrl, V does nothing; once Ctrl is let go the same hold counts and tells
  // where the model was looked for.
  rig_.host.held = {Key::v};
  rig_.host.held_mods.ctrl = true;  // Ctrl+V is not a press
  voice_step(rig_.app, rig_.host, 1.0);
  EXPECT_EQ(notice(rig_.app), "");
  rig_.host.held_mods = {};
  voice_step(rig_.app, rig_.host, 1.1);
  EXPECT_EQ(notice(rig_.app), "no speech model at /nonexistent/ggml-base.en.bin \u00b7 right-click \u2192 voice");
}

// A stand-in synthesizer on PATH that writes what it was asked to say.
class Announcements : public VoiceStep {
 protected:
  void SetUp() override {
    VoiceStep::SetUp();
    // The path is fixed first, since the script's text names the file it writes.
    char pattern[] = "/tmp/trovik-say-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    said_ = dir_ / "said.txt";
    // The script writes to a temporary name and then moves it, so said() never reads a
    // half-written file.
    std::ofstream(dir_ / "espeak-ng") << "#!/bin/sh\nprintf '%s' \"$1\" > " << said_.string() << ".tmp && /bin/mv "
                                      << said_.string() << ".tmp " << said_.string() << "\n";
    ::chmod((dir_ / "espeak-ng").c_str(), 0755);
    // PATH is restored in TearDown; when it was unset it comes back empty.
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ::setenv("PATH", dir_.c_str(), 1);
    // With nobody blocked at time 0.0, a block set later counts as new.
    rig_.app.herd.agents[0].status = AgentStatus::idle;
    announce_step(rig_.app, 0.0);  // nobody blocked yet
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // Speech runs in another process, so this polls every 5 ms for up to a minute and returns what
  // was said, or nothing if the file never appeared.
  std::string said() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(said_) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(said_);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir_, said_;
  std::string saved_path_;
};

TEST_F(Announcements, TwoAgentsBlockedTogetherAreSpokenOnceWhenDue) {
  rig_.app.config.voice.aloud = true;
  rig_.app.herd.agents[0].status = AgentStatus::blocked;
  rig_.app.herd.agents[1].status = AgentStatus::blocked;
  rig_.app.herd.agents[1].screen = testing::layout_screen();
  // Both blocks are seen at 1.0 and wait; at 2.9 they are not yet due, at 3.0 they are spoken
  // together as one sentence.
  announce_step(rig_.app, 1.0);
  EXPECT_EQ(rig_.app.voice.announcements.size(), 2u);
  announce_step(rig_.app, 2.9);
  EXPECT_EQ(rig_.app.voice.announcements.size(), 2u);
  announce_step(rig_.app, 3.0);
  EXPECT_TRUE(rig_.app.voice.announcements.empty());
  EXPECT_EQ(said(), "api needs you: Deploy to staging?. web needs you: Which layout?");
  // Still blocked: never again.
  announce_step(rig_.app, 10.0);
  EXPECT_TRUE(rig_.app.voice.announcements.empty());
}

// An agent answered before its announcement was due is dropped silently; with read-aloud off, a
// due announcement is consumed without running the synthesizer.
TEST_F(Announcements, AnsweredInTimeOrReadAloudOffSaysNothing) {
  rig_.app.herd.agents[0].status = AgentStatus::blocked;
  announce_step(rig_.app, 1.0);
  // Working again before its announcement was due.
  rig_.app.herd.agents[0].status = AgentStatus::working;  // answered before it was due
  announce_step(rig_.app, 1.5);
  EXPECT_TRUE(rig_.app.voice.announcements.empty());

  // Read-aloud off: noted and consumed all the same.
  rig_.app.herd.agents[0].status = AgentStatus::blocked;
  announce_step(rig_.app, 2.0);
  rig_.app.herd.agents[0].screen_revision += 1;  // read again: due at once
  announce_step(rig_.app, 2.1);
  EXPECT_TRUE(rig_.app.voice.announcements.empty());
  // Read-aloud is off here, so the script never ran and no file was written.
  EXPECT_FALSE(std::filesystem::exists(said_));
}

// The menu's model field follows the model in use: leaving the field after a
// download must not write the old path back.
class ModelField : public testing::SettingsEnv {
 protected:
  AppRig rig_;
};

TEST_F(ModelField, ShowsTheModelADownloadMadeCurrent) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  rig_.app.config.voice.model = "/old/ggml-base.en.bin";
  rig_.app.config.model_text = "/old/ggml-base.en.bin";
  const std::string body = "a tiny model";
  // The digest of the body, so the downloaded file passes its check.
  const std::string digest = testing::sha256_hex(body);
  testing::HttpStub stub({.body = body});
  start_model_download(rig_.app.voice.state, SpeechModel{"ggml-tiny.en.bin", digest, body.size(), 1, true},
                       stub.base());
  // Where a finished download is kept under the fixture's data folder.
  const std::filesystem::path adopted = root_ / "data" / "trovik" / "models" / "ggml-tiny.en.bin";
  double now = 1.0;
  // Each poll advances the clock by 0.1 and runs one step, until no download is in progress.
  ASSERT_TRUE(testing::wait_until([&] {
    voice_step(rig_.app, rig_.host, now += 0.1);
    return !rig_.app.voice.state.download;
  }));
  EXPECT_EQ(rig_.app.config.voice.model, adopted);
  // What leaving the field writes back is the download's model.
  EXPECT_EQ(rig_.app.config.model_text, adopted.string());
  // The new path was also saved to voice.json on disk.
  EXPECT_NE(read_all(config() / "voice.json").find(adopted.string()), std::string::npos);
}

}  // namespace
}  // namespace trovik
