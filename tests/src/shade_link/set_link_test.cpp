// The relay link as the application starts, stops and feeds it, against the
// test relay, with the configuration in a temporary folder.

#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "src/link/link_handle.h"
#include "src/link/pairing.h"
#include "src/link/relay_address.h"
#include "src/link/replay_guard.h"
#include "src/platform/local_time.h"
#include "src/platform/paths.h"
#include "src/shade/settings.h"
#include "tests/src/link/link_test_support.h"
#include "tests/src/shade/app_rig.h"
#include "tests/src/shade/settings_env.h"
#include "tests/support/test_relay.h"

namespace trovik {
namespace {

using namespace std::chrono_literals;
using testing::AppRig;
using testing::make_agent;
using testing::TestRelay;

constexpr auto kWait = 20s;

class SetLink : public testing::SettingsEnv {
 protected:
  void TearDown() override {
    // No link thread may still read the environment when it is put back.
    stop_link();
    SettingsEnv::TearDown();
  }

  // Drops the link and waits until its thread has ended.
  void stop_link() {
    rig.app.remote.link.reset();
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (running_link_threads() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  }

  // Runs the note's expiry and the relay step each "frame", in the frame's
  // order, until the check holds. Each step after the first waits for the
  // link to wake the window.
  bool frames_until(const std::function<bool()>& check, double now = 1.0) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      const int seen = rig.host.wakes();
      expire_note(rig.app.herd, rig.app.notes, now);
      apply_link_updates(rig.app, now);
      if (check()) return true;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= left.zero() || !rig.host.wait_for_wake(seen, left)) return false;
    }
  }

  Json stored() { return parse_json(read_all(config() / "shade.json")).value(); }

  AppRig rig;
  TestRelay relay;
};

TEST_F(SetLink, ARefusedAddressOnlyNotes) {
  set_link(rig.app, rig.host, std::string("http://relay.example"), 1.0);
  EXPECT_EQ(rig.notice(), kRelayAddressRefused);
  EXPECT_FALSE(rig.app.remote.link);
  EXPECT_FALSE(rig.app.config.settings.link_pair);
  EXPECT_FALSE(std::filesystem::exists(config() / "shade.json"));

  // A running link keeps running.
  set_link(rig.app, rig.host, relay.address(), 1.0);
  ASSERT_TRUE(rig.app.remote.link);
  set_link(rig.app, rig.host, std::string("HTTPS://relay.example"), 2.0);
  EXPECT_TRUE(rig.app.remote.link);
  EXPECT_EQ(rig.app.config.settings.link_url, relay.address());
}

TEST_F(SetLink, ConnectingStoresThePairingAndStartsTheLink) {
  set_link(rig.app, rig.host, "  " + relay.address() + "//  ", 1.0);
  ASSERT_TRUE(rig.app.remote.link);
  EXPECT_EQ(rig.app.remote.link_status, "connecting\u2026");
  const ShadeSettings& s = rig.app.config.settings;
  EXPECT_EQ(s.link_url, relay.address());
  ASSERT_TRUE(s.link_pair);
  const std::string key = base64url_encode(s.link_pair->key);
  EXPECT_EQ(relay_pairing_link(rig.app), relay.address() + "/#" + s.link_pair->pair + "." + key);
  EXPECT_TRUE(rig.app.remote.qr);
  EXPECT_EQ(stored()["link_url"], relay.address());
  EXPECT_EQ(stored()["link_pair"], (Json{{"key", key}, {"pair", s.link_pair->pair}}));

  ASSERT_TRUE(relay.wait_for_connections(1, kWait));
  ASSERT_TRUE(frames_until([&] { return rig.app.remote.link_status == "link: connected"; }));
  EXPECT_EQ(rig.notice(), "") << "a connection is not noted";

  // Again: the same pairing, a fresh link; the first one lets go.
  const LinkPair pair = *s.link_pair;
  set_link(rig.app, rig.host, relay.address(), 2.0);
  EXPECT_EQ(*s.link_pair, pair);
  ASSERT_TRUE(relay.wait_for_connections(2, kWait));
  EXPECT_TRUE(relay.wait_until([](const TestRelay& r) { return !r.connections()[0].open; }, kWait));
  EXPECT_EQ(relay.connections()[0].target, relay.connections()[1].target);

  // Stopping keeps the pairing and forgets the relay; a later connect gives
  // the same pairing link.
  const std::string link = *relay_pairing_link(rig.app);
  set_link(rig.app, rig.host, std::nullopt, 3.0);
  EXPECT_FALSE(rig.app.remote.link);
  EXPECT_FALSE(rig.app.remote.qr);
  EXPECT_EQ(s.link_url, "");
  EXPECT_EQ(stored()["link_url"], "");
  EXPECT_EQ(*s.link_pair, pair);
  EXPECT_TRUE(relay.wait_for_no_open(kWait));
  set_link(rig.app, rig.host, std::string(" / "), 4.0);  // refused: not blank after trimming
  EXPECT_FALSE(rig.app.remote.link);
  set_link(rig.app, rig.host, std::string(" // "), 4.0);  // blank: a stop
  EXPECT_FALSE(rig.app.remote.link);
  set_link(rig.app, rig.host, relay.address(), 5.0);
  EXPECT_EQ(relay_pairing_link(rig.app), link);
}

TEST_F(SetLink, StatusesAreKeptAndNotedUnlessConnected) {
  set_link(rig.app, rig.host, relay.address(), 1.0);
  ASSERT_TRUE(frames_until([&] { return rig.app.remote.link_status == "link: connected"; }));
  ASSERT_TRUE(relay.drop());
  ASSERT_TRUE(frames_until([&] { return rig.notice() == "link: reconnecting (the relay closed the connection)"; }));
  rig.app.herd.notice.reset();
  ASSERT_TRUE(frames_until([&] { return rig.app.remote.link_status == "link: connected"; }));
  EXPECT_EQ(rig.notice(), "");
}

// Why a session ended is the bar's note for the note's whole life, also
// after the link has connected again.
TEST_F(SetLink, WhyASessionEndedStaysOnTheBar) {
  const std::string why = "link: reconnecting (a message from the relay was over 256 KiB)";
  set_link(rig.app, rig.host, relay.address(), 1.0);
  ASSERT_TRUE(frames_until([&] { return rig.app.remote.link_status == "link: connected"; }));

  ASSERT_TRUE(relay.send(std::string(LinkTimings{}.max_frame + 1, 'x')));
  const auto reconnecting = [&] { return rig.app.remote.link_status.starts_with("link: reconnecting"); };
  ASSERT_TRUE(frames_until(reconnecting, 10.0));
  EXPECT_EQ(rig.notice(), why);
  EXPECT_EQ(rig.app.remote.link_status, why) << "the footer and the phone section say why too";

  // A second later, and once the link is back, the note still says why.
  ASSERT_TRUE(frames_until([&] { return rig.app.remote.link_status == "link: connected"; }, 11.0));
  EXPECT_EQ(rig.notice(), why);
  EXPECT_TRUE(relay.wait_for_connections(2, kWait));

  // Its life over, the note goes.
  ASSERT_TRUE(frames_until([] { return true; }, 10.0 + kNoteLife + 0.1));
  EXPECT_EQ(rig.notice(), "");
}

// A relay that closes the connection right after its own error: the note
// says both, in the relay's last words of that session, instead of the close
// alone replacing them before they are drawn. Other ends are told as they
// are, and a session whose relay said no error last names none.
TEST_F(SetLink, TheRelaysLastErrorIsNamedWhenItCloses) {
  using testing::RelayClose;
  const auto error = [](const std::string& text) { return dump_json(Json{{"error", text}, {"t", "error"}}); };
  const std::string pong = R"({"t":"pong"})";
  struct Case {
    const char* what;
    std::vector<std::string> sent;  // the relay's messages, in order
    // How the relay closes the connection after the last of them; none: a
    // frame over the cap ends the session instead.
    std::optional<RelayClose> closes;
    std::string note;
  };
  const Case cases[] = {
      {"an error, then the connection cut", {error("this pairing is not known here")}, RelayClose::cut,
       "link: reconnecting (the relay closed the connection: this pairing is not known here)"},
      {"the next session cut without an error", {}, RelayClose::cut,
       "link: reconnecting (the relay closed the connection)"},
      {"an error, then a WebSocket close", {error("the relay is going down")}, RelayClose::close,
       "link: reconnecting (closed by the relay: the relay is going down)"},
      {"two errors, then the connection cut", {error("busy"), error("no phone is paired")}, RelayClose::cut,
       "link: reconnecting (the relay closed the connection: no phone is paired)"},
      {"an error, then an ordinary message, then the connection cut", {error("busy"), pong}, RelayClose::cut,
       "link: reconnecting (the relay closed the connection)"},
      {"an error, then a frame over the cap", {error("busy")}, std::nullopt,
       "link: reconnecting (a message from the relay was over 256 KiB)"},
  };
  set_link(rig.app, rig.host, relay.address(), 1.0);
  std::size_t sessions = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(relay.wait_for_connections(++sessions, kWait));
    ASSERT_TRUE(frames_until([&] { return rig.app.remote.link_status == "link: connected"; }));
    rig.app.herd.notice.reset();
    for (std::size_t i = 0; i + 1 < c.sent.size(); ++i) ASSERT_TRUE(relay.send(c.sent[i]));
    if (!c.closes) {
      if (!c.sent.empty()) {
        ASSERT_TRUE(relay.send(c.sent.back()));
      }
      ASSERT_TRUE(relay.send(std::string(LinkTimings{}.max_frame + 1, 'x')));
    } else if (c.sent.empty()) {
      ASSERT_TRUE(relay.drop());
    } else {
      // Written before the cut: a drop could beat a send still queued.
      ASSERT_TRUE(relay.send_and_close(c.sent.back(), *c.closes));
    }
    ASSERT_TRUE(frames_until([&] { return rig.app.remote.link_status.starts_with("link: reconnecting"); }));
    EXPECT_EQ(rig.notice(), c.note);
    EXPECT_EQ(rig.app.remote.link_status, c.note) << "the footer and the phone section say it too";
  }
}

// A record whose loss an earlier run found still refuses commands for a
// while; starting then, the bar says until when. A start of the earlier run
// set by a clock that was ahead is brought back to a minute ahead, which
// makes two minutes from this start.
TEST_F(SetLink, ARecordThatStillRefusesIsToldAtTheStart) {
  struct Case {
    const char* what;
    std::int64_t since;  // the stored start, from now, in milliseconds
    bool told;
    double minutes;  // how long from now it refuses, at most
  };
  const Case cases[] = {
      {"lost ten seconds ago", -10'000, true, 1.0},
      {"lost by a clock two hours ahead", 2 * 3600 * 1000, true, 2.0},
      {"lost two minutes ago", -120'000, false, 0.0},
  };
  rig.app.config.settings.link_pair = testing::test_pair();
  const std::filesystem::path file = platform::state_dir() / kReplayGuardFile;
  std::filesystem::create_directories(file.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t before = now_ms();
    const auto since = static_cast<std::uint64_t>(static_cast<std::int64_t>(before) + c.since);
    ASSERT_TRUE(save_replay_guard(file, ReplayGuard{{}, since}));
    rig.app.herd.notice.reset();
    set_link(rig.app, rig.host, relay.address(), 1.0);
    ASSERT_TRUE(frames_until([&] { return rig.app.remote.link_status == "link: connected"; }));
    const std::uint64_t after = now_ms();  // the link started in between
    const auto stored = load_replay_guard(file);
    ASSERT_TRUE(stored) << stored.error().why;
    const std::uint64_t until = replay_refused_until(*stored);
    EXPECT_LE(until, after + static_cast<std::uint64_t>(c.minutes * 60'000));
    EXPECT_EQ(rig.notice(), c.told ? "link: the replay record was lost in an earlier run; commands are refused until " +
                                         platform::local_clock_text(until)
                                   : "");
    stop_link();
  }
}

TEST_F(SetLink, APhonesCommandIsCarriedOutAndItsReplayRefused) {
  const std::vector<std::string> screen = testing::yes_no_screen();
  rig.connect();
  rig.add(make_agent("w1:p2", "bob", AgentStatus::blocked, screen));
  set_link(rig.app, rig.host, relay.address(), 1.0);
  ASSERT_TRUE(frames_until([&] { return rig.app.remote.link_status == "link: connected"; }));
  const LinkKey key = rig.app.config.settings.link_pair->key;
  const Json keys = testing::phone_command(
      {{"type", "keys"}, {"pane", "w1:p2"}, {"key", "1"}, {"ask", testing::ask_of(screen)}}, "phone-page-1", 1);
  ASSERT_TRUE(relay.send(testing::sealed_cmd(key, keys)));
  ASSERT_TRUE(frames_until([&] { return !rig.app.answers.pending.empty(); }));
  EXPECT_EQ(rig.app.answers.pending[0].pane, "w1:p2");
  EXPECT_EQ(rig.app.answers.pending[0].key, "1");
  EXPECT_EQ(rig.app.answers.pending[0].due, 3.0);
  // The guard is kept in the state folder, so that it outlives the program.
  const auto guard = load_replay_guard(platform::state_dir() / kReplayGuardFile);
  ASSERT_TRUE(guard) << guard.error().why;
  EXPECT_TRUE(guard->sessions.contains("phone-page-1"));

  rig.app.answers.pending.clear();
  ASSERT_TRUE(relay.replay_last());
  ASSERT_TRUE(frames_until(
      [&] { return rig.app.remote.link_status == "link: a phone's answer was refused: already taken (a replay)"; }));
  EXPECT_EQ(rig.notice(), "link: a phone's answer was refused: already taken (a replay)");
  EXPECT_TRUE(rig.app.answers.pending.empty());

  // A close without its confirmation, and a command of no known type, do nothing.
  rig.app.herd.notice.reset();
  ASSERT_TRUE(relay.send(testing::sealed_cmd(key, testing::phone_command({{"type", "close"}, {"pane", "w1:p2"}},
                                                                         "phone-page-1", 2))));
  ASSERT_TRUE(relay.send(testing::sealed_cmd(key, testing::phone_command({{"type", "reboot"}}, "phone-page-1", 3))));
  ASSERT_TRUE(relay.send(testing::sealed_cmd(key, testing::phone_command({{"type", "seen"}, {"pane", "w1:p2"}},
                                                                         "phone-page-1", 4))));
  ASSERT_TRUE(frames_until([&] { return rig.agent("w1:p2").seen; }));
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(rig.notice(), "");
}

TEST_F(SetLink, TheInboxGoesToTheRelayAndNotificationsFollowTheCounts) {
  rig.add(make_agent("w1:p1", "ada", AgentStatus::working));
  rig.add(make_agent("w1:p2", "bob", AgentStatus::idle));
  // Without a link nothing is counted.
  notify_relay(rig.app);
  EXPECT_EQ(rig.app.remote.notify_counts, NotifyCounts{});

  set_link(rig.app, rig.host, relay.address(), 1.0);
  const LinkKey key = rig.app.config.settings.link_pair->key;
  publish_inbox(rig.app, 1.0);
  notify_relay(rig.app);
  const auto state = relay.wait_for_text(kWait, [](const auto& r) { return r.data.starts_with(R"({"ct":)"); });
  ASSERT_TRUE(state);
  EXPECT_EQ(testing::opened_state(key, state->data), dump_json(build_inbox(rig.app, 1.0)));
  EXPECT_EQ(rig.app.remote.relay_sent.at, 1.0);

  // Built again within a quarter second: nothing new is built.
  rig.agent("w1:p1").summary = "now testing";
  publish_inbox(rig.app, 1.1);
  EXPECT_EQ(rig.app.remote.inbox_sent.at, 1.0);
  // A summary waits for five seconds since the last hand-over.
  publish_inbox(rig.app, 1.5);
  EXPECT_EQ(rig.app.remote.relay_sent.at, 1.0);
  publish_inbox(rig.app, 6.0);
  EXPECT_EQ(rig.app.remote.relay_sent.at, 6.0);

  // Two agents blocked in one frame: one "needs".
  rig.agent("w1:p1").status = AgentStatus::blocked;
  rig.agent("w1:p2").status = AgentStatus::blocked;
  notify_relay(rig.app);
  EXPECT_EQ(rig.app.remote.notify_counts, (NotifyCounts{2, 0}));
  // One answered and the other done in the same frame: the done count rose.
  rig.agent("w1:p1").status = AgentStatus::working;
  rig.agent("w1:p2").status = AgentStatus::done;
  notify_relay(rig.app);
  // Seen: nothing more.
  rig.agent("w1:p2").seen = true;
  notify_relay(rig.app);
  ASSERT_TRUE(relay.wait_until(
      [](const TestRelay& r) {
        std::size_t n = 0;
        for (const auto& f : r.received()) n += f.data.find("notify") != std::string::npos;
        return n >= 2;
      },
      kWait));
  std::vector<std::string> notes;
  for (const auto& f : relay.received())
    if (f.data.find("notify") != std::string::npos) notes.push_back(f.data);
  EXPECT_EQ(notes, (std::vector<std::string>{R"({"kind":"needs","t":"notify"})", R"({"kind":"done","t":"notify"})"}));
}

}  // namespace
}  // namespace trovik
