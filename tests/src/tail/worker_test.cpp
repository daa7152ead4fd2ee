/*
 * Tests tail following at three levels. TailSet is driven directly with explicit time points,
 * run_tail_worker runs on its own thread fed by request and update channels, and the TailWorker
 * handle owns such a thread. The fixture writes one transcript file per pane in a temporary folder
 * and builds claude targets whose session is, by default, that file's path, so each test steers
 * what is read by editing files. A request is a list of targets that replaces the followed set,
 * and an update carries a pane id and a turn list. eventually and next_update cap each wait at
 * five seconds, so a hang fails instead of blocking.
 */
#include "src/tail/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/src/tail/tail_testing.h"

namespace trovik {
namespace {

using namespace std::chrono_literals;
using testing::append_file;
using testing::claude_user;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// Transcript files named by session path, one per pane.
class TailWorkerTest : public ::testing::Test {
 protected:
  TempDir tmp;
  // Both transcript homes lie inside the temporary folder, which is deleted with the fixture.
  TranscriptHomes homes{tmp / "claude", tmp / "codex"};

  TailTarget target(const std::string& pane, std::optional<AgentSession> session = std::nullopt) {
    // With no session given, the target names its own file by path: pane "a" reads tmp/a.jsonl.
    // Its cwd is /w/a and it is not sole.
    if (!session) session = AgentSession{AgentSession::Kind::path, (tmp / (pane + ".jsonl")).string()};
    return TailTarget{std::move(session), pane, "/w/" + pane, TranscriptKind::claude, false};
  }
  void transcript(const std::string& pane, const std::string& text) { write_file(tmp / (pane + ".jsonl"), text); }

  TailWorkerOptions options() {
    TailWorkerOptions o;
    o.homes = homes;
    // The short wait keeps each worker pass brief in tests.
    o.wait = 10ms;
    return o;
  }
};

// Waits until `done` holds, at most a generous 5 s.
template <class Pred>
bool eventually(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    // The deadline is checked only after done() fails, so a condition already true returns true
    // even if it is late.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Waits a bounded time for the next update.
std::optional<TailUpdate> next_update(Receiver<TailUpdate>& rx) {
  auto r = rx.recv_for(5s);
  if (!r) return std::nullopt;
  return std::move(*r);
}

TEST_F(TailWorkerTest, SetFollowsExactlyTheNewestRequest) {
  transcript("a", claude_user("from a"));
  transcript("b", claude_user("from b"));
  auto [tx, rx] = make_channel<TailUpdate>();
  TailSet tails(homes);
  // A fixed start time lets each poll be given an explicit later time.
  const auto t0 = TailClock::time_point{} + 100s;

  tails.apply({target("a"), target("b")});
  // Both files are unread, so the first pass sends one update per target, in the order given to
  // apply.
  EXPECT_EQ(tails.poll(t0, tx), TailSet::PassEnd::sent);
  std::vector<std::string> panes;
  while (auto u = rx.try_recv()) panes.push_back(u->pane_id);
  EXPECT_EQ(panes, (std::vector<std::string>{"a", "b"}));
  // With no file change, the next pass sends nothing and reports quiet.
  EXPECT_EQ(tails.poll(t0 + 1s, tx), TailSet::PassEnd::quiet);

  // A target that changes only its session keeps its turns and is looked up again.
  const TurnList held = tails.find("b")->turns;
  // apply replaces the whole set: a is dropped and only b's session changes.
  tails.apply({target("b", AgentSession{AgentSession::Kind::id, "later"})});
  EXPECT_EQ(tails.size(), 1u);
  EXPECT_EQ(tails.find("a"), nullptr);
  EXPECT_TRUE(tails.find("b")->due);
  EXPECT_EQ(tails.find("b")->turns, held);

  // The id names no file and b is not sole: b forgets its file and sends an
  // empty list; nothing at all is sent for the dropped pane a.
  EXPECT_EQ(tails.poll(t0 + 2s, tx), TailSet::PassEnd::sent);
  // Only b is reported, with an empty turn list, because its file is no longer found.
  auto u = rx.try_recv();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->pane_id, "b");
  EXPECT_TRUE(u->turns->empty());
  EXPECT_FALSE(rx.try_recv());

  { Receiver<TailUpdate> gone = std::move(rx); }
  tails.apply({target("a")});
  // With the receiver destroyed, the pass that has something to send reports receiver_gone.
  EXPECT_EQ(tails.poll(t0 + 3s, tx), TailSet::PassEnd::receiver_gone);
}

TEST_F(TailWorkerTest, OnlyTheNewestQueuedRequestIsApplied) {
  transcript("a", claude_user("from a"));
  transcript("b", claude_user("from b"));
  auto [req_tx, req_rx] = make_channel<TailRequest>();
  auto [upd_tx, upd_rx] = make_channel<TailUpdate>();
  ASSERT_TRUE(req_tx.send({target("a")}));
  // Both requests are queued before the thread starts, and only the later one, for b, is applied.
  ASSERT_TRUE(req_tx.send({target("b")}));
  std::thread thread(run_tail_worker, std::move(req_rx), std::move(upd_tx), WakeUi{}, options());

  auto u = next_update(upd_rx);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->pane_id, "b");
  { Sender<TailRequest> closed = std::move(req_tx); }
  thread.join();
  // After join, no stray update for a remains queued.
  EXPECT_FALSE(upd_rx.try_recv());
}

TEST_F(TailWorkerTest, OneWakePerPassThatSentUpdates) {
  for (const char* pane : {"a", "b", "c"}) transcript(pane, claude_user(pane));
  std::atomic<int> wakes{0};
  auto [req_tx, req_rx] = make_channel<TailRequest>();
  auto [upd_tx, upd_rx] = make_channel<TailUpdate>();
  auto opts = options();
  const auto frozen = TailClock::time_point{} + 100s;
  // Every clock read returns the same time point.
  opts.clock = [frozen] { return frozen; };
  // The wake callback counts how often the worker wakes the UI.
  std::thread thread(run_tail_worker, std::move(req_rx), std::move(upd_tx), [&] { ++wakes; }, opts);
  ASSERT_TRUE(req_tx.send({target("a"), target("b"), target("c")}));

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(next_update(upd_rx));
  ASSERT_TRUE(eventually([&] { return wakes.load() > 0; }));
  std::this_thread::sleep_for(50ms);  // several quiet passes, which must not wake anyone
  // Three updates in one pass still cost only one wake.
  EXPECT_EQ(wakes.load(), 1);

  // Appending a second user line makes b's next update carry two turns.
  append_file(tmp / "b.jsonl", claude_user("more"));
  auto u = next_update(upd_rx);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->pane_id, "b");
  EXPECT_EQ(u->turns->size(), 2u);
  EXPECT_TRUE(eventually([&] { return wakes.load() >= 2; }));
  // The pass that sent b's update woke exactly once more.
  EXPECT_EQ(wakes.load(), 2);

  { Sender<TailRequest> closed = std::move(req_tx); }
  thread.join();
}

TEST_F(TailWorkerTest, ThreadEndsWhenEitherQueueCloses) {
  for (bool close_requests : {true, false}) {
    auto [req_tx, req_rx] = make_channel<TailRequest>();
    auto [upd_tx, upd_rx] = make_channel<TailUpdate>();
    auto opts = options();
    opts.wait = 1000ms;  // closing must not wait for the time-out
    auto done = std::async(std::launch::async, run_tail_worker, std::move(req_rx), std::move(upd_tx), WakeUi{},
                           opts);
    if (close_requests) {
      // Leaving this block destroys the sender, which closes the request queue.
      Sender<TailRequest> closed = std::move(req_tx);
    } else {
      // Leaving this block destroys the receiver, which closes the update queue.
      Receiver<TailUpdate> gone = std::move(upd_rx);
    }
    // Either closing must end the worker long before the five-second bound.
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready) << close_requests;
  }
}

TEST_F(TailWorkerTest, HandleDeliversUpdatesAndStopsOnDestruction) {
  transcript("a", claude_user("hello"));
  std::atomic<int> wakes{0};
  // start launches the worker thread, and the callback counts its wakes.
  auto worker = TailWorker::start([&] { ++wakes; }, options());
  ASSERT_TRUE(worker.running());
  ASSERT_TRUE(worker.send({target("a")}));

  auto wait_update = [&]() -> std::optional<TailUpdate> {
    std::optional<TailUpdate> got;
    (void)eventually([&] {
      // try_recv does not block, so eventually polls it every millisecond.
      if (auto u = worker.try_recv()) got = std::move(*u);
      return got.has_value();
    });
    return got;
  };
  auto first = wait_update();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->turns->size(), 1u);
  append_file(tmp / "a.jsonl", claude_user("again"));
  auto second = wait_update();
  ASSERT_TRUE(second);
  // The second update holds both turns, the old one and the appended one.
  ASSERT_EQ(second->turns->size(), 2u);
  EXPECT_EQ(first->turns->size(), 1u);  // the list sent first was left alone

  const auto started = std::chrono::steady_clock::now();
  worker.stop();
  // stop must return well under the 900 ms bound while the wait is only 10 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms);
  EXPECT_FALSE(worker.running());
  // Once stopped, even an empty request can no longer be sent.
  EXPECT_FALSE(worker.send({}));
  // Each of the two updates came with at least one wake.
  EXPECT_GE(wakes.load(), 2);
}

}  // namespace
}  // namespace trovik
