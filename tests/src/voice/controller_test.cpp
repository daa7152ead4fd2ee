/*
 * Drives voice_tick one frame at a time with a fixed clock value, using scripted listener and
 * transcriber threads, and checks the notes and heard commands each frame yields. Script is shared
 * by the test and both worker lambdas under its mutex. The test changes it only through
 * Controller::script, which notifies the condition variable so that a worker waiting on hang or
 * answers_held checks again. scripted builds the VoiceWorkers that the state starts when V goes
 * down. Controller's helpers pass a given input and time to voice_tick, and settle and record poll
 * on the real clock until the worker threads answer.
 */
#include "src/voice/voice_state.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "core/herd/screen.h"
#include "tests/core/voice/voice_herd.h"
#include "tests/src/voice/http_stub.h"
#include "tests/src/voice/voice_testing.h"

namespace trovik {
namespace {

using testing::ScratchDir;
using testing::voice_herd;
using Note = VoiceEvent::Note;
using Heard = VoiceEvent::Heard;

constexpr VoiceInput kHeld{.window_focused = true, .v_down = true};
constexpr VoiceInput kReleased{.window_focused = true};

// Scripted threads: the listener answers its stop with `take` (or at once
// with `error`, or never until released); the transcriber records each
// request and answers with the next of `heard`.
struct Script {
  std::mutex lock;
  std::condition_variable changed;
  // Samples in each take. ShortHoldsAndTakesAreNotSent shows that 3,999 is refused and 4,000 is
  // sent, so the default of 8,000 always passes.
  std::size_t take = 8'000;
  std::optional<std::string> error;
  // When set, the listener waits after its stop until released becomes true, so no take ever
  // arrives.
  bool hang = false;
  bool released = false;
  // While true, the transcriber holds each request without recording or answering it, so the state
  // stays in transcribing.
  bool answers_held = false;
  std::vector<TranscribeResult> heard;
  std::vector<TranscribeRequest> requests;
  // Counts listener starts, so a test can check that one press opened exactly one.
  int listeners = 0;
};

// Kept out of line: inlined into the lambda, GCC 12 warns of an uninitialised
// vector inside std::expected that is not there.
[[gnu::noinline]] void answer(const Sender<ListenResult>& audio, ListenResult take) {
  (void)audio.send(std::move(take));
}

// With error set, the listener answers at once and never waits for a stop. Otherwise it reports a
// level of 0.5, waits for the stop and sends `take` samples of 0.1. The transcriber loops until
// its request channel closes, so one thread serves every take, and once heard runs out it answers
// an empty string.
VoiceWorkers scripted(const std::shared_ptr<Script>& script) {
  VoiceWorkers workers;
  workers.listener = [script](Receiver<MicStop> stop, Sender<ListenResult> audio, MicLevel level, WakeUi wake) {
    std::unique_lock lock(script->lock);
    ++script->listeners;
    if (script->error) {
      answer(audio, std::unexpected(*script->error));
      return;
    }
    // The lock is dropped while blocked on stop, because the test's script() takes the same lock
    // and would otherwise block the test thread.
    lock.unlock();
    level->store(0.5f);
    (void)stop.recv();
    lock.lock();
    // The wait releases the lock, so script() can set released and notify.
    if (script->hang) script->changed.wait(lock, [&] { return script->released; });
    answer(audio, std::vector<float>(script->take, 0.1f));
    // wake is tested before the call, so a listener started with an empty WakeUi still answers.
    if (wake) wake();
  };
  workers.transcriber = [script](Receiver<TranscribeRequest> requests, Sender<TranscribeResult> results, WakeUi) {
    while (Received<TranscribeRequest> request = requests.recv()) {
      std::unique_lock lock(script->lock);
      // The wait comes before the push, so with answers_held the request list stays empty until
      // the test clears the flag.
      script->changed.wait(lock, [&] { return !script->answers_held; });
      script->requests.push_back(std::move(*request));
      // An empty answer is what the tests later see as "heard nothing", for example after the
      // thirty-second hold.
      TranscribeResult answer = std::string();
      if (!script->heard.empty()) {
        answer = script->heard.front();
        script->heard.erase(script->heard.begin());
      }
      (void)results.send(std::move(answer));
    }
  };
  return workers;
}

class Controller : public ::testing::Test {
 protected:
  // The model file must exist for a press to start listening; WhatDoesNotStartARecording shows
  // that a missing path yields a note instead.
  void SetUp() override {
    std::ofstream(model_) << "a model";
    state_.workers = scripted(script_);
  }

  // model_ is handed to voice_tick, which replaces it when a download finishes (see the last
  // test). The returned ModelChange is kept in last_change_.
  std::vector<VoiceEvent> tick(const VoiceInput& input, double now, Talk talk = Talk::on) {
    std::vector<VoiceEvent> events;
    last_change_ = voice_tick(state_, input, herd_, now, talk, model_, events);
    return events;
  }
  // Ticks (with the clock standing at `now`) until an event comes.
  std::vector<VoiceEvent> tick_until_event(const VoiceInput& input, double now) {
    std::vector<VoiceEvent> events;
    // wait_until polls on the real clock while `now` stays fixed, so worker answers arrive without
    // the fake clock moving. A timeout records a failure and returns the last empty events.
    EXPECT_TRUE(testing::wait_until([&] {
      events = tick(input, now);
      return !events.empty();
    }));
    return events;
  }
  // The events of this frame, or of the first later frame that has any.
  std::vector<VoiceEvent> settle(const VoiceInput& input, double now) {
    std::vector<VoiceEvent> events = tick(input, now);
    return events.empty() ? tick_until_event(input, now) : events;
  }
  // Holds V from `from` to `to` and lets go: the events up to the take's fate.
  std::vector<VoiceEvent> record(double from, double to) {
    tick(kHeld, from);
    tick(kHeld, to);
    return settle(kReleased, to);
  }
  // The notify comes after the lock is released, so a woken worker can take the lock at once and
  // see the change.
  void script(const std::function<void(Script&)>& change) {
    {
      std::lock_guard lock(script_->lock);
      change(*script_);
    }
    script_->changed.notify_all();
  }
  static std::vector<VoiceEvent> notes(std::initializer_list<const char*> texts) {
    std::vector<VoiceEvent> events;
    for (const char* t : texts) events.push_back({Note{t}});
    return events;
  }

  ScratchDir dir_;
  std::filesystem::path model_ = dir_ / "ggml-base.en.bin";
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
  VoiceState state_;
  // claude at w1:p1 is blocked on the proceed screen and codex at w1:p2 is idle. "codex, …" is
  // routed to p2 and numeric answers go to p1.
  Herd herd_ = voice_herd({{"w1:p1", "claude", std::nullopt, "/src/api", AgentStatus::blocked, testing::kProceedScreen},
                           {"w1:p2", "codex", std::nullopt, "/src/web", AgentStatus::idle}});
  ModelChange last_change_ = ModelChange::none;
};

TEST_F(Controller, HoldingVRecordsAndLettingGoSendsTheTake) {
  script([](Script& s) {
    s.heard = {std::string("codex, run the tests")};
    s.answers_held = true;
  });
  EXPECT_EQ(tick(kHeld, 1.0), notes({"● listening · let go of V to send"}));
  EXPECT_TRUE(listening_level(state_).has_value());
  EXPECT_EQ(tick(kHeld, 1.5), notes({"● listening · let go of V to send"}));
  EXPECT_EQ(settle(kReleased, 2.0), notes({"transcribing…"}));
  EXPECT_TRUE(transcribing(state_));
  EXPECT_FALSE(listening_level(state_));

  // A press while still transcribing gives one note and starts no listener; the next held frame of
  // the same press gives nothing.
  EXPECT_EQ(tick(kHeld, 2.1), notes({"still transcribing…"}));  // and nothing is recorded
  EXPECT_TRUE(tick(kHeld, 2.2).empty());                         // once per press
  EXPECT_FALSE(state_.listening);
  script([](Script& s) { s.answers_held = false; });
  EXPECT_EQ(settle(kReleased, 2.3), (std::vector<VoiceEvent>{{Heard{"codex, run the tests", std::nullopt,
                                                                     {VoiceCommand::Prompt{"w1:p2", "run the tests"}}}}}));
  EXPECT_FALSE(transcribing(state_));

  std::lock_guard lock(script_->lock);
  ASSERT_EQ(script_->requests.size(), 1u);
  const TranscribeRequest& request = script_->requests[0];
  EXPECT_EQ(request.model, model_);
  EXPECT_EQ(request.samples.size(), 8'000u);
  // The hint is built from fixed names, the herd's agent names and the last folder of each project
  // path (/src/api gives api).
  EXPECT_EQ(request.prompt, "TROVIK, Moonshine, Tavro, Claude. Agents: claude, codex. Projects: api, web.");
  EXPECT_EQ(request.words, (std::vector<std::string>{"TROVIK", "Moonshine", "Tavro", "Claude", "codex", "api", "web"}));
  EXPECT_EQ(script_->listeners, 1);
}

TEST_F(Controller, HeardCommandsCarryTheAskSeenAtThePress) {
  const std::string ask = screen_question(testing::kProceedScreen).ask;
  script([](Script& s) {
    s.heard = {std::string("two"), std::string("codex, yes"), std::string("[BLANK_AUDIO]"), std::string("claude, 1")};
  });
  EXPECT_EQ(record(1.0, 2.0), notes({"transcribing…"}));
  // The screen changes after the press: the answer carries what was seen.
  herd_.agents[0].screen = {"Something else?", "1. Yes"};
  // "two" becomes key 2 for the blocked agent and carries the ask from kProceedScreen, even though
  // the screen changed after the press.
  EXPECT_EQ(settle(kReleased, 3.0), (std::vector<VoiceEvent>{{Heard{"two", ask, {VoiceCommand::Keys{"w1:p1", "2"}}}}}));

  EXPECT_EQ(record(4.0, 5.0), notes({"transcribing…"}));
  EXPECT_EQ(settle(kReleased, 6.0),
            (std::vector<VoiceEvent>{{Heard{"codex, yes", std::nullopt, {VoiceCommand::Prompt{"w1:p2", "yes"}}}}}));

  EXPECT_EQ(record(7.0, 8.0), notes({"transcribing…"}));
  EXPECT_EQ(settle(kReleased, 9.0), notes({"heard nothing"}));

  // Blocked now, but not when V went down.
  herd_.agents[0].status = AgentStatus::working;
  // The status at the press decides: the agent is working at 10.0 and blocked again before
  // release, yet "claude, 1" becomes a note rather than keys.
  tick(kHeld, 10.0);
  herd_.agents[0].status = AgentStatus::blocked;
  tick(kHeld, 11.0);
  EXPECT_EQ(settle(kReleased, 11.0), notes({"transcribing…"}));
  EXPECT_EQ(settle(kReleased, 12.0),
            (std::vector<VoiceEvent>{{Heard{
                "claude, 1", std::nullopt, {VoiceCommand::Note{"it was not waiting for an answer when you pressed V"}}}}}));
}

TEST_F(Controller, ShortHoldsAndTakesAreNotSent) {
  // A 0.2 s hold is refused though its take has 8,000 samples. A 1 s hold with 3,999 samples is
  // refused too, while 4,000 samples after a 0.25 s hold are sent, so both the hold length and the
  // sample count gate a take.
  EXPECT_EQ(record(1.0, 1.2), notes({"hold V while you speak"}));
  script([](Script& s) { s.take = 3'999; });
  EXPECT_EQ(record(2.0, 3.0), notes({"hold V while you speak"}));
  script([](Script& s) { s.take = 4'000; });
  EXPECT_EQ(record(4.0, 4.25), notes({"transcribing…"}));
}

TEST_F(Controller, WhatDoesNotStartARecording) {
  // With Talk::off, V neither starts a recording nor yields a note.
  EXPECT_TRUE(tick(kHeld, 1.0, Talk::off).empty());
  EXPECT_TRUE(tick(kReleased, 1.1, Talk::off).empty());

  model_ = dir_ / "missing.bin";
  EXPECT_EQ(tick(kHeld, 2.0),
            (std::vector<VoiceEvent>{{Note{"no speech model at " + model_.string() + " · right-click → voice"}}}));
  EXPECT_TRUE(tick(kHeld, 2.1).empty());  // once per press
  tick(kReleased, 2.2);

  // A folder counts only when it holds streaming_config.json.
  model_ = dir_.path();
  // A folder without streaming_config.json gives one note and no listening; once the file exists,
  // the same folder starts a recording.
  EXPECT_EQ(tick(kHeld, 3.0).size(), 1u);
  EXPECT_FALSE(state_.listening);
  tick(kReleased, 3.1);
  std::ofstream(dir_ / "streaming_config.json") << "{}";
  tick(kHeld, 4.0);
  EXPECT_TRUE(state_.listening);
}

TEST_F(Controller, FocusAModifierOrATextFieldEndTheHold) {
  script([](Script& s) { s.take = 100; });
  double now = 1.0;
  // Losing window focus, a modifier or a focused widget each ends the hold like a release. A take
  // of 100 samples is below the 4,000 minimum, so each case yields "hold V while you speak".
  for (VoiceInput released : {VoiceInput{.window_focused = false, .v_down = true},
                              VoiceInput{.window_focused = true, .v_down = true, .modifier_down = true},
                              VoiceInput{.window_focused = true, .v_down = true, .widget_focused = true}}) {
    tick(kHeld, now);
    ASSERT_TRUE(state_.listening);
    EXPECT_EQ(settle(released, now + 1), notes({"hold V while you speak"}));
    EXPECT_FALSE(state_.listening);
    now += 2;
  }
}

TEST_F(Controller, AThirtySecondHoldEndsByItself) {
  tick(kHeld, 0.0);
  EXPECT_EQ(tick(kHeld, 29.9), notes({"● listening · let go of V to send"}));
  // At 30.0 s the hold ends by itself. V still held afterwards starts nothing until it is
  // released, and the release at 41.0 adds no event.
  EXPECT_EQ(settle(kHeld, 30.0), notes({"transcribing…"}));
  EXPECT_FALSE(state_.listening);
  EXPECT_EQ(settle(kHeld, 40.0), notes({"heard nothing"}));  // V still held starts nothing new
  EXPECT_FALSE(state_.listening);
  EXPECT_TRUE(tick(kReleased, 41.0).empty());  // and letting go adds nothing
}

TEST_F(Controller, AStuckMicrophoneNeverHoldsUpTheFrame) {
  script([](Script& s) { s.hang = true; });
  tick(kHeld, 1.0);
  const auto before = std::chrono::steady_clock::now();
  // The hung listener never answers, yet each frame returns at once. At 7.0, five seconds after
  // the release at 2.0, the take is given up, and the whole sequence takes less than a second of
  // real time.
  EXPECT_TRUE(tick(kReleased, 2.0).empty());  // stopping: the frame goes on
  EXPECT_TRUE(tick(kReleased, 6.9).empty());
  EXPECT_EQ(tick(kHeld, 6.95), notes({"still transcribing…"}));
  EXPECT_EQ(tick(kReleased, 7.0), notes({"the microphone did not answer within 5 s; nothing was sent"}));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_FALSE(transcribing(state_));
  // released lets the hung listener thread finish, so the next press can record again.
  script([](Script& s) {
    s.released = true;
    s.hang = false;
  });
  tick(kHeld, 8.0);  // the next press records again
  EXPECT_TRUE(state_.listening);
}

TEST_F(Controller, ListenerAndTranscriberFailuresBecomeNotes) {
  script([](Script& s) { s.error = "no microphone"; });
  tick(kHeld, 1.0);
  EXPECT_EQ(settle(kReleased, 2.0), notes({"no microphone"}));

  // A listener that ends without answering.
  state_.workers.listener = [](Receiver<MicStop>, Sender<ListenResult>, MicLevel, WakeUi) {};
  tick(kHeld, 3.0);
  EXPECT_EQ(settle(kReleased, 4.0), notes({"microphone thread died"}));

  // A transcriber that answers an error, then ends.
  state_.workers = scripted(script_);
  script([](Script& s) {
    s.error.reset();
    s.heard = {std::unexpected(std::string("whisper: Failed to run the encoder."))};
  });
  EXPECT_EQ(record(5.0, 6.0), notes({"transcribing…"}));
  EXPECT_EQ(settle(kReleased, 7.0), notes({"whisper: Failed to run the encoder."}));
  // Replacing the Sender closes the transcriber's request channel, so its loop ends. The next
  // frame reports "the transcriber stopped" and drops state_.transcriber.
  state_.transcriber->requests = Sender<TranscribeRequest>();
  EXPECT_EQ(settle(kReleased, 8.0), notes({"the transcriber stopped"}));
  EXPECT_FALSE(state_.transcriber);
  tick(kHeld, 9.0);
  EXPECT_TRUE(state_.transcriber);  // the next usable press starts a new one
}

TEST_F(Controller, AFinishedDownloadBecomesTheModel) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  const std::string body = "a tiny model";
  const std::string digest = testing::sha256_hex(body);
  testing::HttpStub stub({.body = body});
  const std::filesystem::path before = model_;

  // The digest is borrowed from kSpeechModels[0] and does not match the body, so the file fails
  // its check, is not kept and model_ stays as it was.
  const SpeechModel wrong{"ggml-tiny.en.bin", kSpeechModels[0].sha256, body.size(), 1, true};
  start_model_download(state_, wrong, stub.base());
  ASSERT_TRUE(download_progress(state_));
  EXPECT_EQ(settle(kReleased, 1.0), notes({"ggml-tiny.en.bin failed its sha256 check; not kept"}));
  EXPECT_FALSE(state_.download);
  EXPECT_EQ(last_change_, ModelChange::none);
  EXPECT_EQ(model_, before);

  const SpeechModel right{"ggml-tiny.en.bin", digest, body.size(), 1, true};
  start_model_download(state_, right, stub.base());
  EXPECT_EQ(settle(kReleased, 2.0), notes({"ggml-tiny.en.bin ready, sha256 checked · hold V to talk"}));
  EXPECT_EQ(last_change_, ModelChange::adopted);
  // The adopted file lands under XDG_DATA_HOME, set above to the scratch folder, in trovik/models.
  EXPECT_EQ(model_, dir_ / "trovik" / "models" / "ggml-tiny.en.bin");
  EXPECT_FALSE(download_progress(state_));
}

}  // namespace
}  // namespace trovik
