// The worker against the test multiplexer: connection life and back-off,
// snapshots, polls of agents, integrations and screens, and the batch rules.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/src/tavro/rig.h"

namespace trovik::testing {
namespace {

using Kind = TavroState::Kind;

std::vector<Kind> kinds(const std::vector<TavroUpdate::State>& states) {
  std::vector<Kind> out;
  for (const auto& s : states) out.push_back(s.state.kind);
  return out;
}

// Waits until the multiplexer saw `count` calls of the method in all.
void expect_calls(const TestMux& mux, std::string_view method, std::size_t count) {
  EXPECT_TRUE(mux.wait_for_requests(method, count, kWait)) << method << " × " << count;
}

class WorkerConnectionTest : public ::testing::Test {};

TEST_F(WorkerConnectionTest, BacksOffWhileNothingAnswers) {
  auto pauses = std::make_shared<PauseLog>(8);
  TavroOptions options;  // the real waits, taken by the recorder
  options.pause = pauses->hook(pauses);
  WorkerRig rig(options);
  const std::filesystem::path absent = rig.mux.folder() / "absent.sock";
  rig.start_at(absent);
  ASSERT_TRUE(pauses->wait_for(9));
  rig.stop();

  const std::vector<double> want = {1.0, 1.7, 2.89, 4.913, 8.3521, 14.19857, 15.0, 15.0, 15.0};
  const std::vector<double> got = pauses->taken();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;

  const auto states = rig.updates.all<TavroUpdate::State>();
  ASSERT_EQ(states.size(), 18u);
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(states[i].state.kind, i % 2 == 0 ? Kind::connecting : Kind::down) << i;
  }
  EXPECT_NE(states[1].state.text.find("os error"), std::string::npos) << states[1].state.text;
  EXPECT_NE(states[1].state.text.find(absent.string()), std::string::npos) << states[1].state.text;
  EXPECT_GE(rig.updates.wakes(), states.size());
}

TEST_F(WorkerConnectionTest, FailedSnapshotWaitsTwoSecondsAndRestartsTheBackoff) {
  auto pauses = std::make_shared<PauseLog>();
  TavroOptions options;
  options.pause = pauses->hook(pauses);
  WorkerRig rig(options);
  rig.mux.script_once("ping", MuxReply::fail("starting", "not yet"));
  rig.mux.script_once("ping", MuxReply::fail("starting", "not yet"));
  rig.mux.script_once("ping", MuxReply{});
  rig.mux.script_once("ping", MuxReply::fail("starting", "again"));
  rig.mux.script_once("session.snapshot", MuxReply::fail("boom", "no snapshot"));
  rig.start_up();

  EXPECT_EQ(pauses->taken(), (std::vector<double>{1.0, 1.7, 2.0, 1.0}));
  const auto states = rig.updates.all<TavroUpdate::State>();
  EXPECT_EQ(kinds(states), (std::vector<Kind>{Kind::connecting, Kind::down, Kind::connecting, Kind::down,
                                              Kind::connecting, Kind::down, Kind::connecting, Kind::down,
                                              Kind::connecting, Kind::up}));
  EXPECT_EQ(states[1].state.text, "starting: not yet");
  EXPECT_EQ(states[5].state.text, "boom: no snapshot");
}

TEST_F(WorkerConnectionTest, UpIsFollowedByTheSnapshot) {
  WorkerRig rig;
  rig.mux.set_version("1.4.2");
  rig.mux.set_panes({agent_pane("w1:p1", "idle"), agent_pane("w2:p1", "blocked", "w2")});
  rig.start();
  auto up = rig.updates.next<TavroUpdate::State>([](const auto& s) { return s.state.kind == Kind::up; });
  ASSERT_TRUE(up);
  EXPECT_EQ(up->state.text, "1.4.2");
  auto snapshot = rig.updates.next<TavroUpdate::Snapshot>();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->snapshot["version"], "1.4.2");
  EXPECT_EQ(snapshot->snapshot["agents"].size(), 2u);
  EXPECT_EQ(rig.shared->panes(), (std::vector<std::string>{"w1:p1", "w2:p1"}));
  EXPECT_GE(rig.shared->generation(), 1u);
}

TEST_F(WorkerConnectionTest, OddSnapshotsGiveDefaults) {
  struct Case {
    const char* result;
    const char* version;
    const char* snapshot;
    std::uint64_t generation;
    std::vector<std::string> panes;
  } cases[] = {
      {R"({"other":1})", "?", "null", 0, {"old"}},
      {R"([1])", "?", "null", 0, {"old"}},
      {R"({"snapshot":{"agents":"x","version":"2"}})", "2", R"({"agents":"x","version":"2"})", 1, {}},
      {R"({"snapshot":{"version":7}})", "?", R"({"version":7})", 0, {"old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    TavroOptions options = fast_options();
    options.timings.agents_every = 60;  // keep agent.list out of the way
    WorkerRig rig(options);
    rig.shared->replace_panes({"old"});
    const std::uint64_t before = rig.shared->generation();
    rig.mux.script("session.snapshot", MuxReply::ok(*parse_json(c.result)));
    rig.start();
    auto up = rig.updates.next<TavroUpdate::State>([](const auto& s) { return s.state.kind == Kind::up; });
    ASSERT_TRUE(up);
    EXPECT_EQ(up->state.text, c.version);
    auto snapshot = rig.updates.next<TavroUpdate::Snapshot>();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(dump_json(snapshot->snapshot), c.snapshot);
    rig.stop();
    EXPECT_EQ(rig.shared->generation() - before, c.generation);
    EXPECT_EQ(rig.shared->panes(), c.panes);
  }
}

TEST_F(WorkerConnectionTest, EndsWhenTheRequestQueueHasNoSender) {
  WorkerRig rig;
  rig.start_up();
  rig.requests = TavroRequestSender();
  EXPECT_TRUE(rig.wait_finished());
}

TEST_F(WorkerConnectionTest, AStopEndsTheWaitForRequestsAtOnce) {
  TavroOptions options = fast_options();
  options.timings.request_wait = 600;  // far beyond the wait below
  WorkerRig rig(options);
  rig.start_up();
  rig.request_stop();
  EXPECT_TRUE(rig.wait_finished());
}

// Updates wake the main thread as they are sent, but a pass over the watched
// screens posts its reads quietly and wakes it once, and only when a screen
// changed: a quiet herd costs the window no frames.
TEST_F(WorkerConnectionTest, AScreenPassWakesOnceAndOnlyWhenAScreenChanged) {
  TavroOptions options = fast_options();
  options.timings.agents_every = 60;  // no listing between the passes
  WorkerRig rig(options);
  rig.mux.set_panes({agent_pane("w1:p1", "blocked"), agent_pane("w1:p2", "blocked")});
  rig.mux.set_screen("w1:p1", "one");
  rig.mux.set_screen("w1:p2", "two");
  rig.start_up();
  const auto reads_of = [&](std::string_view pane) {
    return std::ranges::count_if(rig.updates.all<TavroUpdate::Screen>(),
                                 [&](const TavroUpdate::Screen& s) { return s.pane == pane; });
  };
  // Each update but a screen read was woken for as it was sent.
  const auto woken_updates = [&] {
    return rig.updates.received() - rig.updates.all<TavroUpdate::Screen>().size();
  };
  // The worker runs its passes in turn: once the third pass's last read is
  // here, the wakes of the first two have been counted.
  const auto three_passes_from = [&](std::ptrdiff_t reads) {
    return rig.updates.next<TavroUpdate::Screen>([&](const TavroUpdate::Screen& s) {
      return s.pane == "w1:p2" && reads_of("w1:p2") >= reads + 3;
    });
  };

  rig.send(TavroRequest::ReadScreens{{"w1:p1", "w1:p2"}});
  ASSERT_TRUE(three_passes_from(0));
  EXPECT_EQ(rig.updates.wakes(), woken_updates() + 1) << "two new screens, one wake";

  rig.mux.set_screen("w1:p1", "one more");
  ASSERT_TRUE(rig.updates.next<TavroUpdate::Screen>([](const auto& s) { return s.text == "one more"; }));
  ASSERT_TRUE(three_passes_from(reads_of("w1:p2")));
  EXPECT_EQ(rig.updates.wakes(), woken_updates() + 2) << "a changed screen, one more wake";
  rig.stop();
}

class WorkerPollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.mux.set_panes({agent_pane("w1:p1", "blocked"), agent_pane("w1:p2", "working")});
    rig.mux.set_screen("w1:p1", "Do you want to proceed?\n1. Yes\n2. No\n");
    rig.mux.set_screen("w1:p2", "building…");
  }
  static TavroOptions slow_listing() {
    TavroOptions o = fast_options();
    o.timings.agents_every = 60;  // agent.list only when asked for
    return o;
  }
  WorkerRig rig{slow_listing()};
};

TEST_F(WorkerPollTest, ListsAgentsAndKeepsTheGenerationWhenNothingChanged) {
  TavroOptions options = fast_options();
  WorkerRig fast(options);
  fast.mux.set_panes({agent_pane("w1:p1", "idle")});
  fast.start_up();
  ASSERT_TRUE(fast.updates.next<TavroUpdate::Agents>());
  const std::uint64_t generation = fast.shared->generation();
  ASSERT_TRUE(fast.updates.next<TavroUpdate::Agents>());
  EXPECT_EQ(fast.shared->generation(), generation);

  fast.mux.upsert_pane(agent_pane("w1:p2", "working"));
  auto agents = fast.updates.next<TavroUpdate::Agents>([](const auto& a) { return a.agents.size() == 2; });
  ASSERT_TRUE(agents);
  EXPECT_EQ(fast.shared->generation(), generation + 1);
  EXPECT_EQ(fast.shared->panes(), (std::vector<std::string>{"w1:p1", "w1:p2"}));
}

TEST_F(WorkerPollTest, AgentListErrorReplyTakesTheConnectionDown) {
  rig.mux.script_once("agent.list", MuxReply::fail("boom", "cannot list"));
  rig.shared->request_refresh();
  rig.start_up();
  auto down = rig.updates.next<TavroUpdate::State>([](const auto& s) { return s.state.kind == Kind::down; });
  ASSERT_TRUE(down);
  EXPECT_EQ(down->state.text, "boom: cannot list");
  EXPECT_TRUE(rig.updates.state(Kind::up));
  EXPECT_EQ(rig.mux.request_count("session.snapshot"), 2u);
}

TEST_F(WorkerPollTest, RefreshSetBeforeADisconnectListsInTheFirstCycle) {
  rig.shared->request_refresh();
  rig.start_up();
  EXPECT_TRUE(rig.updates.next<TavroUpdate::Agents>());
}

TEST_F(WorkerPollTest, ReadsWatchedScreensAndListsInTheSameCycle) {
  rig.start_up();
  rig.send(TavroRequest::ReadScreens{{"w1:p1", "w1:p2"}});
  auto first = rig.updates.next<TavroUpdate::Screen>();
  auto second = rig.updates.next<TavroUpdate::Screen>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->pane, "w1:p1");
  EXPECT_EQ(first->text, "Do you want to proceed?\n1. Yes\n2. No\n");
  EXPECT_EQ(first->revision, rig.mux.revision("w1:p1"));
  EXPECT_EQ(second->pane, "w1:p2");
  // The request succeeded, so the refresh flag brings a listing at once.
  EXPECT_EQ(rig.updates.all<TavroUpdate::Agents>().size(), 1u);
}

// Every screen read is posted, but a pass wakes the main thread once when any
// of its screens changed, however many, and not at all when none did.
TEST_F(WorkerPollTest, AScreenPassWakesOnceAndOnlyForChangedScreens) {
  rig.mux.upsert_pane(agent_pane("w1:p3", "idle"));
  rig.mux.set_screen("w1:p3", "> ");
  rig.start_up();
  // connecting, up, the snapshot and the first cycle's integrations.
  ASSERT_TRUE(rig.updates.next<TavroUpdate::Integrations>());
  ASSERT_TRUE(rig.updates.wait_wakes(4));
  ASSERT_EQ(rig.updates.wakes(), 4u);

  rig.send(TavroRequest::ReadScreens{{"w1:p1", "w1:p2", "w1:p3"}});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rig.updates.next<TavroUpdate::Screen>()) << i;
  // The listing the request asks for, then the pass.
  ASSERT_TRUE(rig.updates.wait_wakes(6));
  expect_calls(rig.mux, "agent.read", rig.mux.request_count("agent.read") + 9);
  EXPECT_EQ(rig.updates.wakes(), 6u);
  // The unchanged screens of the later passes came all the same.
  EXPECT_GE(rig.updates.all<TavroUpdate::Screen>().size(), 9u);

  rig.mux.set_screen("w1:p2", "built");
  auto changed = rig.updates.next<TavroUpdate::Screen>([](const auto& s) { return s.text == "built"; });
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->pane, "w1:p2");
  EXPECT_EQ(changed->revision, rig.mux.revision("w1:p2"));
  ASSERT_TRUE(rig.updates.wait_wakes(7));
  expect_calls(rig.mux, "agent.read", rig.mux.request_count("agent.read") + 9);
  EXPECT_EQ(rig.updates.wakes(), 7u);
}

// A pane watched afresh, and every pane after a reconnection, counts as
// changed: the main thread may have dropped or rebuilt its screen meanwhile.
TEST_F(WorkerPollTest, AScreenWatchedAfreshOrAfterAReconnectionWakes) {
  // Wakes so far: connecting, up, the snapshot, the integrations.
  rig.start_up();
  // The listing, the pass with two new screens.
  rig.send(TavroRequest::ReadScreens{{"w1:p1", "w1:p2"}});
  ASSERT_TRUE(rig.updates.wait_wakes(6));
  // The listing; the passes over the unchanged screen wake nothing.
  rig.send(TavroRequest::ReadScreens{{"w1:p2"}});
  ASSERT_TRUE(rig.updates.wait_wakes(7));
  expect_calls(rig.mux, "agent.read", rig.mux.request_count("agent.read") + 2);
  EXPECT_EQ(rig.updates.wakes(), 7u);
  // The listing, the pass that reads w1:p1 afresh.
  rig.send(TavroRequest::ReadScreens{{"w1:p1", "w1:p2"}});
  ASSERT_TRUE(rig.updates.wait_wakes(9));
  expect_calls(rig.mux, "agent.read", rig.mux.request_count("agent.read") + 4);
  EXPECT_EQ(rig.updates.wakes(), 9u);

  // down, connecting, up, the snapshot, the integrations, then the first
  // pass of the new connection.
  rig.mux.script_once("agent.read", MuxReply::hang_up_now());
  ASSERT_TRUE(rig.updates.state(Kind::up));
  ASSERT_TRUE(rig.updates.wait_wakes(15));
  expect_calls(rig.mux, "agent.read", rig.mux.request_count("agent.read") + 4);
  EXPECT_EQ(rig.updates.wakes(), 15u);
}

TEST_F(WorkerPollTest, TheLastOfTwoScreenListsInOneBatchWins) {
  rig.send(TavroRequest::ReadScreens{{"w1:p1"}});
  rig.send(TavroRequest::ReadScreens{{"w1:p2"}});
  rig.start_up();
  auto screen = rig.updates.next<TavroUpdate::Screen>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->pane, "w1:p2");
  for (const MuxRequest& r : rig.mux.requests_for("agent.read")) EXPECT_EQ(r.params["target"], "w1:p2");
}

TEST_F(WorkerPollTest, AnEmptyListStopsTheScreenReads) {
  TavroOptions options = fast_options();
  WorkerRig fast(options);
  fast.mux.set_panes({agent_pane("w1:p1", "blocked")});
  fast.start_up();
  fast.send(TavroRequest::ReadScreens{{"w1:p1"}});
  ASSERT_TRUE(fast.updates.next<TavroUpdate::Screen>());
  fast.send(TavroRequest::ReadScreens{{}});
  // The empty list is in force once the listing it asks for has come.
  const std::size_t lists = fast.mux.request_count("agent.list");
  expect_calls(fast.mux, "agent.list", lists + 1);
  const std::size_t reads = fast.mux.request_count("agent.read");
  expect_calls(fast.mux, "agent.list", lists + 4);
  EXPECT_EQ(fast.mux.request_count("agent.read"), reads);
}

TEST_F(WorkerPollTest, AGoneScreenAsksForAListingAndPostsNothing) {
  rig.start_up();
  rig.send(TavroRequest::ReadScreens{{"w9:p9", "w1:p1"}});
  auto screen = rig.updates.next<TavroUpdate::Screen>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->pane, "w1:p1");
  // Listing every 60 s: further listings come only from the refresh flag.
  expect_calls(rig.mux, "agent.list", 3);
  for (const auto& s : rig.updates.all<TavroUpdate::Screen>()) EXPECT_NE(s.pane, "w9:p9");
  EXPECT_TRUE(rig.updates.all<TavroUpdate::Notice>().empty());
}

TEST_F(WorkerPollTest, AScreenReadOnAClosedSocketTakesTheConnectionDown) {
  rig.start_up();
  rig.mux.script_once("agent.read", MuxReply::hang_up_now());
  rig.send(TavroRequest::ReadScreens{{"w1:p1"}});
  auto down = rig.updates.next<TavroUpdate::State>([](const auto& s) { return s.state.kind == Kind::down; });
  ASSERT_TRUE(down);
  EXPECT_EQ(down->state.text, "tavro closed the socket");
  EXPECT_TRUE(rig.updates.state(Kind::up));
}

TEST_F(WorkerPollTest, OtherScreenErrorsAreSkipped) {
  rig.start_up();
  rig.mux.script_once("agent.read", MuxReply::fail("weird", "glitch"));
  rig.send(TavroRequest::ReadScreens{{"w1:p1", "w1:p2"}});
  auto screen = rig.updates.next<TavroUpdate::Screen>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->pane, "w1:p2");
  EXPECT_TRUE(rig.updates.all<TavroUpdate::Notice>().empty());
  EXPECT_EQ(kinds(rig.updates.all<TavroUpdate::State>()), (std::vector<Kind>{Kind::connecting, Kind::up}));
}

// After a reconnection the worker goes on reading the screens it was last
// asked for: the main thread sends its list only when the list changes.
TEST_F(WorkerPollTest, ResumesTheWatchedScreensAfterAReconnection) {
  rig.start_up();
  rig.send(TavroRequest::ReadScreens{{"w1:p1"}});
  ASSERT_TRUE(rig.updates.next<TavroUpdate::Screen>());
  rig.mux.script_once("agent.read", MuxReply::hang_up_now());
  ASSERT_TRUE(rig.updates.state(Kind::down));
  ASSERT_TRUE(rig.updates.state(Kind::up));
  rig.mux.set_screen("w1:p1", "Pick one\n1. Red\n2. Blue\n");
  auto fresh = rig.updates.next<TavroUpdate::Screen>([](const auto& s) { return s.text == "Pick one\n1. Red\n2. Blue\n"; });
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->pane, "w1:p1");
}

TEST(WorkerIntegrationsTest, PostsTheInstalledTargetsOrNoList) {
  struct Case {
    MuxReply reply;
    std::optional<std::vector<std::string>> targets;
  } cases[] = {
      {MuxReply{}, std::vector<std::string>{"claude", "agy"}},
      {MuxReply::fail("unknown_method", "no method integration.list"), std::nullopt},
      {MuxReply::ok(Json::object()), std::vector<std::string>{}},
      {MuxReply::ok(Json{{"integrations", "x"}}), std::vector<std::string>{}},
  };
  for (const Case& c : cases) {
    WorkerRig rig;
    rig.mux.set_integrations({Json{{"available", true}, {"target", "claude"}},
                              Json{{"state", "not_installed"}, {"target", "codex"}},
                              Json{{"state", "ready"}, {"target", "antigravity_cli"}}});
    rig.mux.script_once("integration.list", c.reply);
    rig.start();
    auto integrations = rig.updates.next<TavroUpdate::Integrations>();
    ASSERT_TRUE(integrations);
    EXPECT_EQ(integrations->targets, c.targets);
    EXPECT_TRUE(rig.updates.next<TavroUpdate::Agents>());  // polling goes on
    EXPECT_EQ(rig.mux.request_count("integration.list"), 1u);
  }
}

TEST(WorkerIntegrationsTest, ADownErrorTakesTheConnectionDown) {
  WorkerRig rig;
  rig.mux.script_once("integration.list", MuxReply::hang_up_now());
  rig.start();
  auto down = rig.updates.next<TavroUpdate::State>([](const auto& s) { return s.state.kind == Kind::down; });
  ASSERT_TRUE(down);
  EXPECT_EQ(down->state.text, "tavro closed the socket");
  EXPECT_TRUE(rig.updates.next<TavroUpdate::Integrations>());
  EXPECT_TRUE(rig.updates.all<TavroUpdate::Integrations>().size() == 1);
}

}  // namespace
}  // namespace trovik::testing
