/*
 * Tests the multi-producer channel and LatestCell. Senders can be copied. The receiver reports
 * empty while any sender lives, and disconnected once every sender is gone and the queue is
 * drained. send hands its value back as the error when the receiver is gone. LatestCell keeps only
 * the newest published value, and take empties it.
 */
#include "src/base/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "src/base/latest.h"

namespace trovik {
namespace {

TEST(Channel, DeliversInOrderThenReportsDisconnected) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv().status, RecvStatus::empty);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  EXPECT_EQ(*rx.try_recv(), 1);
  { Sender<int> gone = std::move(tx); }
  EXPECT_EQ(*rx.try_recv(), 2);  // queued values outlive the senders
  EXPECT_EQ(rx.try_recv().status, RecvStatus::disconnected);
  EXPECT_EQ(rx.recv().status, RecvStatus::disconnected);
}

TEST(Channel, SendToGoneReceiverHandsTheValueBack) {
  auto [tx, rx] = make_channel<std::string>();
  { Receiver<std::string> gone = std::move(rx); }
  auto r = tx.send("keys");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "keys");
  EXPECT_TRUE(tx.receiver_gone());
}

TEST(Channel, ManyProducersLoseNothing) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread captures a copy of the sender, so the channel stays connected until the last
    // thread finishes.
    threads.emplace_back([tx = tx] {
      for (int i = 0; i < 1000; ++i) (void)tx.send(i);
    });
  }
  { Sender<int> drop = std::move(tx); }
  int count = 0;
  while (rx.recv()) ++count;
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 4000);
}

TEST(Channel, RecvForTimesOutEmpty) {
  auto [tx, rx] = make_channel<int>();
  // The sender is still alive, so the timed wait ends as empty rather than disconnected.
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(5)).status, RecvStatus::empty);
}

TEST(LatestCell, KeepsOnlyTheNewestValue) {
  LatestCell<std::string> cell;
  EXPECT_EQ(cell.take(), std::nullopt);
  cell.publish("a");
  cell.publish("b");
  EXPECT_EQ(cell.take(), "b");
  EXPECT_EQ(cell.take(), std::nullopt);
}

}  // namespace
}  // namespace trovik
