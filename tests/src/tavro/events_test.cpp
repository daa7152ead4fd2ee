// The event subscriber against the test multiplexer: what it subscribes to,
// events forwarded as they arrive, and when it subscribes again.

#include <gtest/gtest.h>

#include <thread>

#include "src/tavro/conn.h"
#include "src/tavro/events.h"
#include "tests/src/tavro/rig.h"

namespace trovik::testing {
namespace {

class EventsTest : public ::testing::Test {
 protected:
  // Subscribes at the multiplexer's own socket.
  void start(TavroOptions options = fast_options()) { start_at(mux.socket_path(), std::move(options)); }
  void start_at(const std::filesystem::path& path, TavroOptions options = fast_options()) {
    // The jthread passes its stop token to the subscriber loop, so TearDown can ask it to end.
    thread = std::jthread([this, path, options](std::stop_token stop) {
      run_tavro_events(path, updates.sender(), shared, updates.wake(), options, std::move(stop));
    });
  }
  void TearDown() override {
    // The stop is requested before the join, so the loop can see it and the join does not block.
    thread.request_stop();
    if (thread.joinable()) thread.join();
  }
  std::size_t subscriptions() const { return mux.request_count("events.subscribe"); }
  bool wait_subscriptions(std::size_t n) const { return mux.wait_for_requests("events.subscribe", n, kWait); }
  // Waits until the subscriber holds an acknowledged subscription.
  void subscribed() { ASSERT_TRUE(mux.wait_for_subscribers(1, kWait)); }
  // Pushes the event until the subscriber forwards it: a subscription that is
  // being renewed may miss one push.
  bool push_until_forwarded(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      mux.push_event(name, Json{{"pane_id", "w1:p1"}});
      // Each push gets 100 ms to be forwarded before it is sent again, until kWait runs out.
      if (updates.next<TavroUpdate::Event>([&](const auto& e) { return e.event["event"] == name; }, 100ms)) {
        return true;
      }
    }
    return false;
  }
  std::vector<Json> events() {
    std::vector<Json> out;
    for (const auto& e : updates.all<TavroUpdate::Event>()) out.push_back(e.event);
    return out;
  }

  TestMux mux;
  UpdateLog updates;
  TavroSharedPtr shared = std::make_shared<TavroShared>();
  std::jthread thread;  // stopped before the multiplexer goes
};

TEST_F(EventsTest, SubscribesToTheFixedTypesAndEveryListedPane) {
  // The panes are set before start, so the first subscription already lists them.
  shared->replace_panes({"w2:p1", "w1:p1"});
  start();
  ASSERT_TRUE(wait_subscriptions(1));
  const MuxRequest request = mux.requests_for("events.subscribe").at(0);
  // Request ids on a connection start at trovik_1.
  EXPECT_EQ(request.id, "trovik_1");
  EXPECT_EQ(request.params, subscription_params({"w2:p1", "w1:p1"}));
  // The eleven fixed types plus one entry for each of the two panes give 13.
  EXPECT_EQ(request.params["subscriptions"].size(), 13u);
}

TEST_F(EventsTest, ForwardsEachEventAsItArrives) {
  start();
  subscribed();
  mux.push_event("pane.agent_status_changed", Json{{"pane_id", "w1:p1"}, {"agent_status", "blocked"}});
  auto event = updates.next<TavroUpdate::Event>();
  ASSERT_TRUE(event);
  // The forwarded event wraps the pushed payload under data, next to the event name.
  EXPECT_EQ(event->event,
            (Json{{"event", "pane.agent_status_changed"}, {"data", {{"pane_id", "w1:p1"}, {"agent_status", "blocked"}}}}));
  // Forwarding also marks a refresh as pending and wakes the main thread.
  EXPECT_TRUE(shared->refresh_pending());
  EXPECT_TRUE(updates.wait_wakes(1));

  mux.push_event("pane.created", Json{{"pane_id", "w1:p2"}});
  auto second = updates.next<TavroUpdate::Event>();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->event["event"], "pane.created");
  // A steady connection carries many events on one subscription.
  EXPECT_EQ(subscriptions(), 1u);
}

TEST_F(EventsTest, SkipsLinesThatAreNotEvents) {
  start();
  subscribed();
  // Plain text, a JSON array, a reply with an id and an object without an event name are all
  // skipped.
  mux.push_line("not json at all\n");
  mux.push_line("[1,2,3]\n");
  mux.push_line("{\"id\":\"trovik_7\",\"result\":{}}\n");
  mux.push_line("{\"data\":{}}\n");
  mux.push_event("pane.closed", Json{{"pane_id", "w1:p1"}});
  auto event = updates.next<TavroUpdate::Event>();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->event["event"], "pane.closed");
  // Only the real event got through, and no skipped line forced a new subscription.
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(subscriptions(), 1u);
}

TEST_F(EventsTest, ResubscribesWithTheNewPanesWhenTheGenerationChanges) {
  start();
  subscribed();
  // Changing the pane list while subscribed leads to a new connection and subscription with the
  // new list.
  shared->replace_panes({"w3:p1"});
  ASSERT_TRUE(wait_subscriptions(2));
  const MuxRequest again = mux.requests_for("events.subscribe").at(1);
  EXPECT_EQ(again.params, subscription_params({"w3:p1"}));
  EXPECT_EQ(again.id, "trovik_1");  // a new connection counts from 1 again
  // The two subscriptions came over different connections.
  EXPECT_NE(mux.requests_for("events.subscribe").at(0).connection, again.connection);
}

TEST_F(EventsTest, RenewsAnUnacknowledgedSubscriptionAndForwardsEventsMeanwhile) {
  // Subscriptions are never acknowledged, so each 0.1 s deadline lapses and the subscription is
  // renewed.
  mux.set_ack_subscriptions(false);
  TavroOptions options = fast_options();
  options.timings.events_ack_deadline = 0.1;
  start(options);
  subscribed();
  // Events keep being forwarded between renewals.
  EXPECT_TRUE(push_until_forwarded("workspace.created"));
  // A third subscription shows that renewals repeat.
  EXPECT_TRUE(wait_subscriptions(3));
}

TEST_F(EventsTest, AnErrorReplyAsksForAListingAndResubscribes) {
  // Only the first subscribe is refused; later ones get the normal reply.
  mux.script_once("events.subscribe", MuxReply::fail("bad_subscription", "no such type"));
  start();
  ASSERT_TRUE(wait_subscriptions(2));
  EXPECT_TRUE(shared->refresh_pending());
  // The refusal itself is not forwarded as an event.
  EXPECT_TRUE(updates.all<TavroUpdate::Event>().empty());
}

TEST_F(EventsTest, AnErrorLineIsNotForwardedAndResubscribes) {
  start();
  subscribed();
  // This line names an event but carries an error, so it is treated as a fault.
  mux.push_line("{\"error\":{\"code\":\"lagged\"},\"event\":\"pane.created\"}\n");
  ASSERT_TRUE(wait_subscriptions(2));
  EXPECT_TRUE(shared->refresh_pending());
  EXPECT_TRUE(push_until_forwarded("pane.moved"));
  // Every forwarded event is pane.moved, so the error line's pane.created never reached the log.
  for (const Json& event : events()) EXPECT_EQ(event["event"], "pane.moved");
}

// A line without end is cut off at the cap instead of growing memory: the
// connection is dropped and a new subscription follows, as after any fault.
TEST_F(EventsTest, ALineOverTheCapLeadsToANewSubscription) {
  start();
  subscribed();
  // The flood is pushed from its own thread so the test can wait for the resubscription meanwhile.
  std::thread flood([this] { mux.push_line(std::string(kMaxTavroLine + 1, '[')); });
  // 64 MiB through a socket takes seconds on a loaded machine.
  EXPECT_TRUE(mux.wait_for_requests("events.subscribe", 2, 120s));
  flood.join();
  // The new subscription forwards events again.
  EXPECT_TRUE(push_until_forwarded("pane.updated"));
}

TEST_F(EventsTest, AClosedConnectionLeadsToANewSubscription) {
  start();
  subscribed();
  // The multiplexer closes the subscriber's connection from its side.
  mux.drop_subscribers();
  EXPECT_TRUE(wait_subscriptions(2));
}

TEST_F(EventsTest, TellsTheMainThreadNothingWhileTheMultiplexerIsAway) {
  auto pauses = std::make_shared<PauseLog>();
  TavroOptions options = fast_options();
  // With the default PauseLog, every pause is recorded and returns at once, so connect attempts
  // follow back to back.
  options.pause = pauses->hook(pauses);
  // No socket exists at this path, so every connect fails.
  start_at(mux.folder() / "absent.sock", options);
  ASSERT_TRUE(pauses->wait_for(3));
  // Each pause between attempts uses the connect retry interval.
  for (double secs : pauses->taken()) EXPECT_EQ(secs, options.timings.events_connect_retry);
  EXPECT_EQ(updates.received(), 0u);
  // While unreachable, the subscriber sends no update and never wakes the main thread.
  EXPECT_EQ(updates.wakes(), 0u);
}

}  // namespace
}  // namespace trovik::testing
