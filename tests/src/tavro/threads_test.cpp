// One set of multiplexer threads behind its handle: the worker and the event
// subscriber feed one queue, share one state, and stop with the handle.

#include <gtest/gtest.h>

#include <cstdio>

#include "src/tavro/events.h"
#include "src/tavro/threads.h"
#include "tests/src/tavro/rig.h"

namespace trovik::testing {
namespace {

TEST(TavroThreadsTest, WorkerAndSubscriberFeedOneQueueAndStopWithTheHandle) {
  TestMux mux;
  mux.set_panes({agent_pane("w1:p1", "blocked")});
  mux.set_screen("w1:p1", "Proceed?\n1. Yes\n2. No\n");
  UpdateLog updates;
  auto [tx, rx] = make_channel<TavroRequest>();
  TavroThreads threads = TavroThreads::start(mux.socket_path(), std::move(rx), updates.sender(), updates.wake(),
                                             fast_options());
  ASSERT_TRUE(threads.running());
  ASSERT_TRUE(updates.state(TavroState::Kind::up));

  // The subscriber follows the panes the worker listed.
  ASSERT_TRUE(mux.wait_for_requests("events.subscribe", 1, kWait));
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  bool followed = false;
  while (!followed && std::chrono::steady_clock::now() < deadline) {
    for (const MuxRequest& r : mux.requests_for("events.subscribe")) {
      followed = followed || r.params == subscription_params({"w1:p1"});
    }
    if (!followed) (void)mux.wait_for_requests("events.subscribe", mux.request_count("events.subscribe") + 1, 100ms);
  }
  EXPECT_TRUE(followed);
  EXPECT_EQ(threads.shared()->panes(), (std::vector<std::string>{"w1:p1"}));

  ASSERT_TRUE(tx.send(TavroRequest::ReadScreens{{"w1:p1"}}));
  EXPECT_TRUE(updates.next<TavroUpdate::Screen>());

  threads.stop();
  EXPECT_FALSE(threads.running());
  EXPECT_TRUE(mux.wait_for_open_connections(0, kWait));
}

// Stopping never waits for a call in flight: with the real time-outs (10 s
// for agent.list, 40 s for agent.start in a starter thread) and the
// multiplexer silent, the handle stops at once. Prints the time it took.
TEST(TavroThreadsTest, StopDoesNotWaitForACallInFlight) {
  for (const std::string method : {"agent.list", "agent.start"}) {
    TestMux mux;
    mux.script(method, MuxReply::silent());
    UpdateLog updates;
    auto [tx, rx] = make_channel<TavroRequest>();
    TavroThreads threads = TavroThreads::start(mux.socket_path(), std::move(rx), updates.sender(), updates.wake());
    if (method == "agent.start") {
      ASSERT_TRUE(tx.send(TavroRequest::StartAgent{"claude", "cody", "/work/demo", std::nullopt, std::nullopt}));
    }
    ASSERT_TRUE(mux.wait_for_requests(method, 1, 30s)) << method;
    const auto start = std::chrono::steady_clock::now();
    threads.stop();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("stopped %.3f s after the call of %s began\n", took.count(), method.c_str());
    EXPECT_LT(took, 5s) << method;
    EXPECT_TRUE(mux.wait_for_open_connections(0, kWait)) << method;
  }
}

}  // namespace
}  // namespace trovik::testing
