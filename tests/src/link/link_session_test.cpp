// The relay link against the test relay over plain WebSocket: pairing and
// reconnecting, what goes out and when, and what comes back.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/base/text.h"
#include "src/link/pairing.h"
#include "src/link/shrink.h"
#include "src/platform/local_time.h"
#include "tests/src/link/link_rig.h"
#include "tests/support/temp_dir.h"

namespace trovik {
namespace {

using testing::fast_timings;
using testing::kWait;
using testing::LinkRig;
using testing::opened_state;
using testing::phone_command;
using testing::RelayAccept;
using testing::RelayReceived;
using testing::sealed_cmd;
using testing::test_pair;
using testing::TestRelay;
using testing::wait_for_link_threads;

bool is_state(const RelayReceived& r) { return r.data.starts_with(R"({"ct":)"); }

std::size_t count_received(const TestRelay& relay, const std::string& text) {
  std::size_t n = 0;
  for (const auto& r : relay.received()) n += r.data == text;
  return n;
}

TEST(LinkSession, PairingAndReconnectingKeepPairAndKey) {
  LinkRig rig;
  rig.start();
  ASSERT_TRUE(rig.relay.wait_for_connections(1, kWait));
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  const std::string target = rig.relay.connections()[0].target;
  EXPECT_EQ(target, "/ws/desktop?pair=" + rig.pair.pair + "&auth=" + relay_auth(rig.pair.key) + "&register=1");

  ASSERT_TRUE(rig.relay.drop());
  ASSERT_TRUE(rig.relay.wait_for_connections(2, kWait));
  ASSERT_TRUE(rig.wait_for_status("link: connected", 2));
  EXPECT_EQ(rig.relay.connections()[1].target, target);
  EXPECT_EQ(rig.link->pair, rig.pair);
  EXPECT_EQ(rig.link->relay, rig.relay.address());
  EXPECT_EQ(rig.statuses(),
            (std::vector<std::string>{"link: connected", "link: reconnecting (the relay closed the connection)",
                                      "link: connected"}));
}

TEST(LinkSession, NothingPublishedMeansNothingSent) {
  LinkRig rig;
  rig.start();
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  ASSERT_TRUE(rig.link->notify("needs"));
  ASSERT_TRUE(rig.relay.wait_for_text(kWait, [](const RelayReceived& r) { return r.data.find("notify") != r.data.npos; }));
  rig.link->publish_state("");  // an empty inbox is never sent
  ASSERT_TRUE(rig.link->notify("done"));
  ASSERT_TRUE(rig.relay.wait_for_text(kWait, [](const RelayReceived& r) { return r.data.find("done") != r.data.npos; }));
  for (const auto& r : rig.relay.received()) EXPECT_FALSE(is_state(r)) << r.data;
  EXPECT_EQ(count_received(rig.relay, R"({"kind":"needs","t":"notify"})"), 1u);
}

TEST(LinkSession, TheCurrentInboxGoesOutRightAfterEveryConnect) {
  LinkRig rig;
  rig.relay.set_accept(RelayAccept::refuse);
  rig.start();
  ASSERT_TRUE(rig.wait_for([&] { return rig.count_status_prefix("link down: ") >= 1; }));
  rig.link->publish_state(R"({"agents":[],"n":1})");
  rig.relay.set_accept(RelayAccept::serve);
  ASSERT_TRUE(rig.relay.wait_for_text(kWait, is_state));
  EXPECT_EQ(rig.states(), std::vector<std::string>{R"({"agents":[],"n":1})"});

  // Unchanged since, it is sent again on the next connection.
  ASSERT_TRUE(rig.relay.drop());
  ASSERT_TRUE(rig.relay.wait_for_connections(2, kWait));
  auto second = rig.relay.wait_for_text(kWait, [](const RelayReceived& r) { return r.connection == 2 && is_state(r); });
  ASSERT_TRUE(second);
  EXPECT_EQ(opened_state(rig.pair.key, second->data), R"({"agents":[],"n":1})");
}

TEST(LinkSession, OnlyTheNewestOfABurstIsSent) {
  LinkRig rig;
  rig.relay.set_accept(RelayAccept::stall);
  LinkTimings t = fast_timings();
  t.connect_timeout = Seconds(0.5);
  rig.start(t);
  ASSERT_TRUE(rig.relay.wait_until([](const TestRelay& r) { return !r.accepts().empty(); }, kWait));
  for (int i = 1; i <= 5; ++i) rig.link->publish_state(R"({"agents":[],"n":)" + std::to_string(i) + "}");
  rig.relay.set_accept(RelayAccept::serve);
  ASSERT_TRUE(rig.wait_for_status("link down: timed out"));
  ASSERT_TRUE(rig.relay.wait_for_text(kWait, is_state));
  ASSERT_TRUE(rig.link->notify("needs"));
  ASSERT_TRUE(rig.relay.wait_for_text(kWait, [](const RelayReceived& r) { return !is_state(r); }));
  EXPECT_EQ(rig.states(), std::vector<std::string>{R"({"agents":[],"n":5})"});

  // While connected: however many come in a burst, the newest is the last sent.
  for (int i = 6; i <= 100; ++i) rig.link->publish_state(R"({"agents":[],"n":)" + std::to_string(i) + "}");
  ASSERT_TRUE(rig.relay.wait_until(
      [&](const TestRelay&) { return !rig.states().empty() && rig.states().back() == R"({"agents":[],"n":100})"; },
      kWait));
  EXPECT_LE(rig.states().size(), 96u);
}

// An inbox text of exactly `size` bytes: one agent that does not need the
// user, with a conversation, and padding.
std::string inbox_of_size(std::size_t size) {
  Json turns = Json::array();
  for (int i = 0; i < 8; ++i) turns.push_back({{"role", "assistant"}, {"text", std::string(2000, 'a' + i)}});
  Json doc = {{"agents", Json::array({{{"needs", false}, {"pane", "w1:p1"}, {"screen", Json::array()},
                                       {"state", "working"}, {"turns", turns}}})},
              {"pad", ""}};
  const std::size_t bare = dump_json(doc).size();
  doc["pad"] = std::string(size - bare, 'p');
  return dump_json(doc);
}

TEST(LinkSession, StatesAreShrunkOnlyPastTheLimit) {
  LinkRig rig;
  rig.start();
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  const std::string fits = inbox_of_size(153'556);
  rig.link->publish_state(fits);
  auto sent = rig.relay.wait_for_text(kWait, is_state);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->data.size(), 204'800u);
  EXPECT_EQ(opened_state(rig.pair.key, sent->data), fits);

  const std::string over = inbox_of_size(153'557);
  rig.link->publish_state(over);
  sent = rig.relay.wait_for_text(kWait, is_state, 1);
  ASSERT_TRUE(sent);
  EXPECT_LE(sent->data.size(), 204'800u);
  const std::string shrunk = opened_state(rig.pair.key, sent->data);
  EXPECT_EQ(shrunk, shrink_state(over).value());
  EXPECT_EQ(parse_json(shrunk).value()["agents"][0]["turns"].size(), 4u);
  EXPECT_EQ(rig.count_status_prefix("link: the inbox"), 0u);
}

TEST(LinkSession, AnInboxTooBigEvenWithoutConversationsIsNotSent) {
  LinkRig rig;
  rig.start();
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  Json screen = Json::array();
  for (int i = 0; i < 1000; ++i) screen.push_back(std::string(300, 's'));
  const Json doc = {{"agents", Json::array({{{"needs", true}, {"pane", "w1:p1"}, {"screen", screen},
                                             {"state", "blocked"}, {"turns", Json::array({{{"text", "t"}}})}}})}};
  rig.link->publish_state(dump_json(doc));
  ASSERT_TRUE(rig.wait_for_status("link: the inbox is too big for the relay even without conversations"));
  // The session goes on: a smaller inbox is sent.
  rig.link->publish_state(R"({"agents":[]})");
  ASSERT_TRUE(rig.relay.wait_for_text(kWait, is_state));
  EXPECT_EQ(rig.states(), std::vector<std::string>{R"({"agents":[]})"});
  EXPECT_EQ(rig.count_status_prefix("link: reconnecting"), 0u);
}

TEST(LinkSession, CommandsComeBackOpenedAndRefusalsAreStatuses) {
  LinkRig rig;
  rig.start();
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  const LinkKey key = rig.pair.key;
  const Json keys = phone_command({{"type", "keys"}, {"pane", "w1:p1"}, {"key", "1"}, {"ask", "0123456789abcdef"}},
                                  "phone-session", 1);
  const std::string message = sealed_cmd(key, keys);
  ASSERT_TRUE(rig.relay.send(message));
  ASSERT_TRUE(rig.wait_for([&] { return rig.answers().size() == 1; }));
  EXPECT_EQ(rig.answers()[0], keys);

  // Ignored frames say nothing; the refusals each give their status.
  ASSERT_TRUE(rig.relay.send_binary(message));
  ASSERT_TRUE(rig.relay.send("not json"));
  ASSERT_TRUE(rig.relay.send(R"({"t":"cmd","ct":5})"));
  ASSERT_TRUE(rig.relay.replay_last());  // the frame without a string "ct" again
  ASSERT_TRUE(rig.relay.send(message));
  ASSERT_TRUE(rig.wait_for_status("link: a phone's answer was refused: already taken (a replay)"));
  ASSERT_TRUE(rig.relay.send(sealed_cmd(key, phone_command(keys, "phone-session", 2, now_ms() - 61'000))));
  ASSERT_TRUE(rig.wait_for_status(
      "link: a phone's answer was refused: stale or from the future (is the phone's clock right?)"));
  ASSERT_TRUE(rig.relay.send(TestRelay::tamper(sealed_cmd(key, phone_command(keys, "phone-session", 3)))));
  ASSERT_TRUE(rig.wait_for_status("link: an answer could not be read (wrong key or damaged message)"));
  ASSERT_TRUE(rig.relay.send(R"({"t":"error","error":"no phone is paired"})"));
  ASSERT_TRUE(rig.wait_for_status("link: no phone is paired"));
  ASSERT_TRUE(rig.relay.send(R"({"t":"error"})"));
  ASSERT_TRUE(rig.wait_for_status("link: error"));

  const Json seen = phone_command({{"type", "seen"}, {"pane", "w1:p1"}}, "phone-session", 4);
  ASSERT_TRUE(rig.relay.send(sealed_cmd(key, seen)));
  ASSERT_TRUE(rig.wait_for([&] { return rig.answers().size() == 2; }));
  EXPECT_EQ(rig.answers()[1], seen);
  EXPECT_EQ(rig.statuses(),
            (std::vector<std::string>{"link: connected",
                                      "link: a phone's answer was refused: already taken (a replay)",
                                      "link: a phone's answer was refused: stale or from the future (is the "
                                      "phone's clock right?)",
                                      "link: an answer could not be read (wrong key or damaged message)",
                                      "link: no phone is paired", "link: error"}));
}

// A relay's error of nearly a mebibyte, full of escapes, becomes one short
// plain status; the session goes on.
TEST(LinkSession, ARelaysLongErrorIsCutShort) {
  LinkRig rig;
  rig.start();
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  const std::size_t cap = LinkTimings{}.max_frame;
  std::string error;
  while (error.size() < cap / 2) error += "\x1b[2Jno\r\n";
  const std::string frame = dump_json(Json{{"error", error}, {"t", "error"}});
  ASSERT_GT(frame.size(), cap / 10 * 9);  // escaped, close to the frame cap
  ASSERT_LE(frame.size(), cap);
  ASSERT_TRUE(rig.relay.send(frame));
  ASSERT_TRUE(rig.wait_for([&] { return rig.statuses().size() == 2; }));
  const std::string shown = rig.statuses()[1];
  EXPECT_TRUE(shown.starts_with("link: [2Jno [2Jno")) << shown.substr(0, 80);
  EXPECT_EQ(char_count(shown), 6u + 200u);
  EXPECT_TRUE(shown.ends_with("\u2026"));
  EXPECT_EQ(rig.count_status_prefix("link: reconnecting"), 0u);
}

// A hostile relay replays a command after the program was killed and
// started again: the guard read back from its file refuses it.
TEST(LinkSession, AReplayAfterARestartIsRefused) {
  const testing::TempDir folder("guard");
  const std::filesystem::path file = folder.path() / "state" / "relay_replay.json";
  const std::size_t baseline = running_link_threads();
  LinkRig rig;
  rig.start(fast_timings(), test_pair(), file);
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  const Json prompt = phone_command({{"type", "prompt"}, {"pane", "w1:p1"}, {"text", "go on"}}, "phone-session", 7);
  ASSERT_TRUE(rig.relay.send(sealed_cmd(rig.pair.key, prompt)));
  ASSERT_TRUE(rig.wait_for([&] { return rig.answers().size() == 1; }));
  EXPECT_TRUE(std::filesystem::exists(file));

  rig.link.reset();  // the program ends
  ASSERT_TRUE(wait_for_link_threads(baseline));
  rig.start(fast_timings(), test_pair(), file);
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  ASSERT_TRUE(rig.relay.replay_last());
  ASSERT_TRUE(rig.wait_for_status("link: a phone's answer was refused: already taken (a replay)"));
  // The same session's next command is taken, and so is a new session's.
  ASSERT_TRUE(rig.relay.send(sealed_cmd(rig.pair.key, phone_command(prompt, "phone-session", 8))));
  ASSERT_TRUE(rig.relay.send(sealed_cmd(rig.pair.key, phone_command(prompt, "other-session", 1))));
  ASSERT_TRUE(rig.wait_for([&] { return rig.answers().size() == 2; }));
  const auto guard = load_replay_guard(file);
  ASSERT_TRUE(guard) << guard.error().why;
  EXPECT_EQ(guard->sessions.size(), 2u);
  rig.link.reset();
  ASSERT_TRUE(wait_for_link_threads(baseline));
}

// The record of an earlier run was lost while the program was down: what the
// relay kept from before is refused, the phone's commands sealed after the
// guard's window are taken, and the loss is told once with its end.
TEST(LinkSession, ALostRecordRefusesWhatCameBeforeTheStart) {
  const testing::TempDir folder("guard");
  const std::filesystem::path file = folder.path() / "relay_replay.json";
  const std::size_t baseline = running_link_threads();
  LinkRig rig;
  rig.start(fast_timings(), test_pair(), file, ReplayHistory::fresh);
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  const Json seen = {{"type", "seen"}, {"pane", "w1:p1"}};
  ASSERT_TRUE(rig.relay.send(sealed_cmd(rig.pair.key, phone_command(seen, "phone-session", 1, now_ms() - 1000))));
  ASSERT_TRUE(rig.wait_for([&] { return rig.answers().size() == 1; }));
  rig.link.reset();
  ASSERT_TRUE(wait_for_link_threads(baseline));

  std::ofstream(file, std::ios::trunc) << "{\"sessions\":";
  rig.start(fast_timings(), test_pair(), file, ReplayHistory::earlier);
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  ASSERT_TRUE(rig.relay.replay_last());
  const std::string refused = "link: a phone's answer was refused: the replay record was lost (send it again after ";
  ASSERT_TRUE(rig.wait_for([&] { return rig.count_status_prefix(refused) == 1; }));
  // A command sealed once the window after the start is over is taken.
  const auto stored = load_replay_guard(file);
  ASSERT_TRUE(stored) << stored.error().why;
  const std::uint64_t until = replay_refused_until(*stored);
  ASSERT_TRUE(rig.relay.send(sealed_cmd(rig.pair.key, phone_command(seen, "phone-session", 2, until))));
  ASSERT_TRUE(rig.wait_for([&] { return rig.answers().size() == 1; }));
  EXPECT_EQ(rig.statuses().front(), "link: the replay record was lost (not JSON); commands are refused until " +
                                        platform::local_clock_text(until));
  EXPECT_EQ(rig.count_status_prefix("link: the replay record was lost"), 1u);
  std::filesystem::path aside = file;
  aside += ".damaged";
  EXPECT_TRUE(std::filesystem::is_regular_file(aside));
  rig.link.reset();
  ASSERT_TRUE(wait_for_link_threads(baseline));
}

// A command whose record cannot be written is not carried out: a replay of
// it after a crash could not be told from a fresh one. Why commands are
// refused is told once, and again only after a save worked in between.
TEST(LinkSession, ACommandWhoseRecordCannotBeSavedIsNotCarriedOut) {
  const testing::TempDir folder("guard");
  const std::filesystem::path file = folder.path() / "relay_replay.json";
  const std::size_t baseline = running_link_threads();
  LinkRig rig;
  rig.start(fast_timings(), test_pair(), file, ReplayHistory::fresh);
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  // A folder in the record's place: no save can replace it, even for root.
  const auto block = [&] {
    std::filesystem::remove_all(file);
    std::filesystem::create_directories(file / "inside");
  };
  block();
  const Json seen = {{"type", "seen"}, {"pane", "w1:p1"}};
  const std::string refused = "link: relay commands are refused: the replay record cannot be saved (";
  ASSERT_TRUE(rig.relay.send(sealed_cmd(rig.pair.key, phone_command(seen, "phone-session", 1))));
  ASSERT_TRUE(rig.wait_for([&] { return rig.count_status_prefix(refused) == 1; }));
  ASSERT_TRUE(rig.relay.send(sealed_cmd(rig.pair.key, phone_command(seen, "phone-session", 2))));
  ASSERT_TRUE(rig.relay.replay_last());  // its refusal shows that the command before it was handled
  ASSERT_TRUE(rig.wait_for_status("link: a phone's answer was refused: already taken (a replay)"));
  EXPECT_EQ(rig.count_status_prefix(refused), 1u);
  EXPECT_TRUE(rig.answers().empty());

  std::filesystem::remove_all(file);
  ASSERT_TRUE(rig.relay.send(sealed_cmd(rig.pair.key, phone_command(seen, "phone-session", 3))));
  ASSERT_TRUE(rig.wait_for([&] { return rig.answers().size() == 1; }));
  const auto stored = load_replay_guard(file);
  ASSERT_TRUE(stored) << stored.error().why;
  EXPECT_EQ(stored->sessions.at("phone-session").n, 3u);
  block();
  ASSERT_TRUE(rig.relay.send(sealed_cmd(rig.pair.key, phone_command(seen, "phone-session", 4))));
  ASSERT_TRUE(rig.wait_for([&] { return rig.count_status_prefix(refused) == 2; }));
  EXPECT_EQ(rig.answers().size(), 1u);
  rig.link.reset();
  ASSERT_TRUE(wait_for_link_threads(baseline));
}

// Should the loop ever throw, the link tells why as its status and its
// thread ends, instead of a dead link showing "link: connected". Telling it
// cannot end the process either, even when it fails in turn.
TEST(LinkSession, ALoopThatThrowsEndsWithItsFailureAsTheStatus) {
  for (const LinkRig::Throws throws : {LinkRig::Throws::once, LinkRig::Throws::from_then_on}) {
    SCOPED_TRACE(throws == LinkRig::Throws::once ? "the loop's repaint request throws"
                                                 : "the failure report's throws as well");
    const std::size_t baseline = running_link_threads();
    LinkRig rig;
    rig.start();
    ASSERT_TRUE(rig.wait_for_status("link: connected"));
    // The second update is the status of the relay's error.
    rig.throw_at_wake_of_update(2, throws);
    ASSERT_TRUE(rig.relay.send(R"({"t":"error","error":"busy"})"));
    ASSERT_TRUE(rig.wait_for_status("the relay link stopped: the window is gone"));
    // The thread ends with its connection while the handle still stands.
    EXPECT_TRUE(wait_for_link_threads(baseline));
    EXPECT_TRUE(rig.relay.wait_for_no_open(kWait));
    EXPECT_EQ(rig.statuses(), (std::vector<std::string>{"link: connected", "link: busy",
                                                        "the relay link stopped: the window is gone"}));
  }
}

// A frame over the cap drops the session with a status that names the cap;
// the link connects again. The reason and the reconnect are one status, so
// that the note the bar shows names it.
TEST(LinkSession, ALargeFrameDropsTheSessionNotTheProgram) {
  struct Case {
    std::size_t cap;
    std::string status;
  };
  const Case cases[] = {{64 * 1024, "link: reconnecting (a message from the relay was over 64 KiB)"},
                        {LinkTimings{}.max_frame, "link: reconnecting (a message from the relay was over 256 KiB)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    LinkRig rig;
    LinkTimings t = fast_timings();
    t.max_frame = c.cap;
    rig.start(t);
    ASSERT_TRUE(rig.wait_for_status("link: connected"));
    ASSERT_TRUE(rig.relay.send(std::string(c.cap, 'x')));  // at the cap: read, and ignored
    ASSERT_TRUE(rig.relay.send(sealed_cmd(rig.pair.key, phone_command({{"type", "seen"}}, "phone-session", 1))));
    ASSERT_TRUE(rig.wait_for([&] { return rig.answers().size() == 1; }));
    ASSERT_TRUE(rig.relay.send(std::string(c.cap + 1, 'x')));
    ASSERT_TRUE(rig.wait_for_status("link: connected", 2));
    EXPECT_EQ(rig.statuses(),
              (std::vector<std::string>{"link: connected", c.status, "link: connected"}));
    EXPECT_FALSE(rig.relay.connections()[0].open);
  }
}

// The largest command a phone can send: a new agent in a folder with the
// longest path and a first prompt of 4,000 characters that JSON writes at
// their longest (six-byte escapes). The cap leaves it ample room, and stays
// small enough that what a relay can make the link hold is small too.
TEST(LinkSession, TheDefaultCapIsWellAboveTheLargestCommand) {
  const Json start = phone_command({{"type", "start"},
                                    {"kind", "claude"},
                                    {"folder", "/" + std::string(4095, 'f')},
                                    {"prompt", std::string(4000, '\x01')}},
                                   std::string(64, 's'), std::uint64_t{1} << 53);
  const std::size_t largest = sealed_cmd(test_pair().key, start).size();
  EXPECT_GT(largest, 37'000u);
  EXPECT_GE(LinkTimings{}.max_frame, 4 * largest);
  EXPECT_LE(LinkTimings{}.max_frame, std::size_t{256} << 10);
}

TEST(LinkSession, NotificationsGoOutInTheClearAndStaleOnesAreDropped) {
  LinkRig rig;
  LinkTimings t = fast_timings();
  t.notify_max_age = Seconds(1.0);
  rig.relay.set_accept(RelayAccept::refuse);
  rig.start(t);
  ASSERT_TRUE(rig.link->notify("needs"));
  ASSERT_TRUE(rig.wait_for([&] { return rig.count_status_prefix("link down: ") >= 1; }));
  // Let the queued notification age past the limit while the relay refuses.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(rig.link->notify("done"));
  rig.relay.set_accept(RelayAccept::serve);
  ASSERT_TRUE(rig.relay.wait_for_text(kWait));
  const auto first = rig.relay.received();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].data, R"({"kind":"done","t":"notify"})");
  ASSERT_TRUE(rig.link->notify("needs"));
  ASSERT_TRUE(rig.relay.wait_for_text(kWait, {}, 1));
  EXPECT_EQ(rig.relay.received()[1].data, R"({"kind":"needs","t":"notify"})");
}

TEST(LinkSession, UnreachableRelayIsRetriedWithGrowingWaits) {
  LinkRig rig;
  rig.relay.set_accept(RelayAccept::refuse);
  LinkTimings t = fast_timings();
  t.first_wait = Seconds(0.1);
  t.growth = 3.0;
  t.max_wait = Seconds(2.0);
  rig.start(t);
  ASSERT_TRUE(rig.relay.wait_until([](const TestRelay& r) { return r.accepts().size() >= 5; }, kWait));
  const auto at = rig.relay.accepts();
  const double waits[] = {0.1, 0.3, 0.9, 2.0};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::chrono::duration<double> gap = at[i + 1] - at[i];
    EXPECT_GE(gap.count(), waits[i] - 0.002) << "wait " << i;
  }
  EXPECT_GE(rig.count_status_prefix("link down: "), 4u);
  for (const auto& s : rig.statuses()) EXPECT_TRUE(s.starts_with("link down: ")) << s;

  // A connection resets the wait.
  rig.relay.set_accept(RelayAccept::serve);
  ASSERT_TRUE(rig.wait_for_status("link: connected"));
  rig.relay.set_accept(RelayAccept::refuse);
  const std::size_t before = rig.relay.accepts().size();
  ASSERT_TRUE(rig.relay.drop()) << ::testing::PrintToString(rig.statuses());
  ASSERT_TRUE(rig.relay.wait_until([&](const TestRelay& r) { return r.accepts().size() >= before + 2; }, kWait));
  const auto again = rig.relay.accepts();
  const std::chrono::duration<double> gap = again[before + 1] - again[before];
  EXPECT_GE(gap.count(), 0.1 - 0.002);
  EXPECT_LT(gap.count(), 1.5) << "the wait was not reset by the connection";
}

TEST(LinkSession, BackOffSequence) {
  const LinkTimings t;
  const double expected[] = {1.0, 1.7, 2.89, 4.913, 8.3521, 14.19857, 20.0, 20.0};
  Seconds d = t.first_wait;
  for (double e : expected) {
    EXPECT_NEAR(d.count(), e, 1e-9);
    d = next_delay(d, t);
  }
}

TEST(LinkSession, SilenceDropsTheSessionAtTheThirdPingTick) {
  LinkRig rig;
  rig.relay.set_answer_pings(false);
  LinkTimings t = fast_timings();
  t.ping_period = Seconds(0.6);
  t.silence_limit = Seconds(1.5);
  rig.start(t);
  ASSERT_TRUE(rig.wait_for_status("link: reconnecting (no word from the relay in 1.5 s)"));
  std::size_t pings = 0;
  for (const auto& r : rig.relay.received()) {
    EXPECT_EQ(r.data, R"({"t":"ping"})");
    pings += r.connection == 1;
  }
  EXPECT_EQ(pings, 2u);
  ASSERT_TRUE(rig.relay.wait_for_connections(2, kWait));
}

TEST(LinkSession, ARelayThatAnswersPingsKeepsTheSession) {
  LinkRig rig;
  rig.relay.set_delay(std::chrono::milliseconds(100));  // a slow relay, well inside the silence limit
  LinkTimings t = fast_timings();
  t.ping_period = Seconds(0.2);
  t.silence_limit = Seconds(0.9);
  rig.start(t);
  ASSERT_TRUE(rig.relay.wait_until([](const TestRelay& r) { return r.received().size() >= 6; }, kWait));
  EXPECT_EQ(rig.relay.connections().size(), 1u);
  EXPECT_EQ(rig.count_status_prefix("link: reconnecting"), 0u);
}

// A relay across the internet answers the handshake late, and the inbox
// waiting from before goes out at once beside the first read. The session
// must outlive the write time-out many times over: no read inherits it.
TEST(LinkSession, ALateHandshakeAnswerStillKeepsTheSession) {
  LinkRig rig;
  rig.relay.set_handshake_delay(std::chrono::milliseconds(300));
  LinkTimings t = fast_timings();
  t.write_timeout = Seconds(0.5);
  t.ping_period = Seconds(0.2);
  t.silence_limit = Seconds(1.5);
  rig.start(t);
  rig.link->publish_state(R"({"agents":[],"n":1})");
  ASSERT_TRUE(rig.relay.wait_for_text(kWait, is_state));
  // Pings over more than four write time-outs, all on the first connection.
  ASSERT_TRUE(rig.relay.wait_until(
      [](const TestRelay& r) {
        std::size_t pings = 0;
        for (const auto& got : r.received()) pings += got.data == R"({"t":"ping"})";
        return pings >= 12 || r.connections().size() > 1 || (!r.connections().empty() && !r.connections()[0].open);
      },
      kWait));
  EXPECT_EQ(rig.relay.connections().size(), 1u);
  EXPECT_TRUE(rig.relay.connections()[0].open);
  EXPECT_EQ(rig.count_status_prefix("link: reconnecting"), 0u) << ::testing::PrintToString(rig.statuses());
}

// A relay that stops taking data: the send that cannot finish drops the
// session after the write time-out, and the link connects again.
TEST(LinkSession, AWriteThatCannotFinishDropsTheSession) {
  LinkRig rig;
  ASSERT_NO_FATAL_FAILURE(rig.start_then_stop_reading(Seconds(0.5)));
  ASSERT_TRUE(rig.publish_until_dropped());
  EXPECT_EQ(rig.count_status("link: reconnecting (a send to the relay failed: timed out)"), 1u)
      << ::testing::PrintToString(rig.statuses());
  rig.relay.set_reading(true);
  ASSERT_TRUE(rig.wait_for_status("link: connected", 2));
}

// Dropping the handle ends the thread in every state, long before any of
// the link's own waits would.
TEST(LinkSession, DroppingTheHandleEndsTheThreadInEveryState) {
  const std::size_t baseline = running_link_threads();
  LinkTimings slow = fast_timings();
  slow.connect_timeout = Seconds(120.0);
  slow.first_wait = Seconds(120.0);
  slow.ping_period = Seconds(120.0);

  {  // connecting: the relay never finishes the handshake
    LinkRig rig;
    rig.relay.set_accept(RelayAccept::stall);
    rig.start(slow);
    ASSERT_TRUE(rig.relay.wait_until([](const TestRelay& r) { return !r.accepts().empty(); }, kWait));
    rig.link.reset();
    EXPECT_TRUE(wait_for_link_threads(baseline));
  }
  {  // waiting to retry
    LinkRig rig;
    rig.relay.set_accept(RelayAccept::refuse);
    rig.start(slow);
    ASSERT_TRUE(rig.wait_for([&] { return rig.count_status_prefix("link down: ") >= 1; }));
    rig.link.reset();
    EXPECT_TRUE(wait_for_link_threads(baseline));
    EXPECT_EQ(rig.relay.accepts().size(), 1u);  // no other attempt
  }
  {  // connected
    LinkRig rig;
    rig.start(slow);
    ASSERT_TRUE(rig.wait_for_status("link: connected"));
    rig.link.reset();
    EXPECT_TRUE(wait_for_link_threads(baseline));
    EXPECT_TRUE(rig.relay.wait_for_no_open(kWait));
  }
  {  // replaced by another link: the first one ends, the second runs
    LinkRig rig;
    rig.start(slow);
    ASSERT_TRUE(rig.wait_for_status("link: connected"));
    auto second = start_link(rig.relay.address(), rig.pair, {}, slow);
    ASSERT_TRUE(second);
    *rig.link = std::move(*second);
    ASSERT_TRUE(rig.relay.wait_for_connections(2, kWait));
    EXPECT_TRUE(rig.relay.wait_until([](const TestRelay& r) { return !r.connections()[0].open; }, kWait));
    EXPECT_TRUE(wait_for_link_threads(baseline + 1));
  }
  EXPECT_TRUE(wait_for_link_threads(baseline));
}

}  // namespace
}  // namespace trovik
