// The phone server's waiting room for connections that have not spoken yet:
// which one goes when it is full, which ones a wait found ready, and which
// ones are closed when their time is up. Each connection is a real socket
// pair, so a close is seen as the far end reading the end of data.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "src/remote/waiting_room.h"

namespace trovik {
namespace {

using namespace std::chrono_literals;

// The far end of a connection handed to the room.
struct Far {
  net::UniqueFd fd;
  // Whether the room closed the near end: the far end reads the end of data.
  [[nodiscard]] bool closed() const {
    char byte;
    return ::recv(fd.get(), &byte, 1, MSG_DONTWAIT) == 0;
  }
};

const net::Clock::time_point kStart = net::Clock::now();

// Whether the far end has ended the connection before it comes in.
enum class Ended : bool { no, yes };

// A connection from `peer` into the room, due at `deadline`; its far end.
Far admit(WaitingRoom& room, std::string peer, net::Clock::time_point deadline = kStart + 10s,
          Ended ended = Ended::no) {
  int fds[2] = {-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  if (ended == Ended::yes) ::shutdown(fds[1], SHUT_WR);
  room.admit({net::UniqueFd(fds[0]), std::move(peer), deadline});
  return {net::UniqueFd(fds[1])};
}

struct RoomCase {
  const char* name;
  std::vector<std::string> waiting;  // oldest first; the room is full
  std::string newcomer;
  std::size_t closed;  // index into `waiting`, or waiting.size() for the newcomer
  Ended newcomer_ended = Ended::no;
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

class FullRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(FullRoom, TheOldestOfTheAddressWithTheMostWaitingGoes) {
  const RoomCase& c = GetParam();
  WaitingRoom room(c.waiting.size());
  std::vector<Far> far;
  for (const std::string& peer : c.waiting) far.push_back(admit(room, peer));
  for (const Far& f : far) EXPECT_FALSE(f.closed()) << "a room with space closes nobody";
  far.push_back(admit(room, c.newcomer, kStart + 10s, c.newcomer_ended));
  EXPECT_EQ(room.size(), c.waiting.size());
  for (std::size_t i = 0; i < far.size(); ++i) EXPECT_EQ(far[i].closed(), i == c.closed) << "connection " << i;
}

INSTANTIATE_TEST_SUITE_P(
    WaitingRoom, FullRoom,
    ::testing::Values(
        // A flood from many addresses never closes a phone's single one while
        // any of them has more waiting.
        RoomCase{"a_flood_address_with_more_goes_before_the_phone", {"phone", "f1", "f2", "f2"}, "f3", 2},
        RoomCase{"the_newcomers_own_address_with_the_most_loses_its_oldest", {"a", "b", "b", "a"}, "b", 1},
        RoomCase{"a_tie_counted_with_the_newcomer_loses_the_oldest_of_the_tied", {"b", "a", "a", "c"}, "b", 0},
        RoomCase{"one_each_the_oldest_goes", {"phone", "f1", "f2"}, "f3", 0},
        RoomCase{"one_place_the_oldest_goes", {"a"}, "b", 0},
        // It ended before its first byte: there is nothing to wait for.
        RoomCase{"one_that_has_ended_is_closed_and_pushes_out_nobody", {"a", "b", "b"}, "c", 3, Ended::yes}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

// The room leaves the descriptors that the places and the rest of the program
// need beside it, within its bounds.
TEST(WaitingRoom, FitsTheDescriptorsTheProcessMayOpen) {
  struct Case {
    std::size_t limit, open, room;
  } cases[] = {
      {1024, 20, kMaxWaitingConnections},
      {SIZE_MAX, 20, kMaxWaitingConnections},
      {20 + 4 * kMaxPhoneConnections + kMaxWaitingConnections, 20, kMaxWaitingConnections},
      {256, 20, 256 - 20 - 4 * kMaxPhoneConnections},
      {256, 60, 256 - 60 - 4 * kMaxPhoneConnections},
      {128, 20, kMinWaitingConnections},
      {64, 100, kMinWaitingConnections},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(waiting_room_capacity(c.limit, c.open), c.room) << c.limit << " allowed, " << c.open << " open";
  }
}

TEST(WaitingRoom, TakesOutThoseReadyAndClosesThoseWhoseTimeIsUp) {
  WaitingRoom room(8);
  EXPECT_FALSE(room.next_deadline());
  std::vector<Far> far;
  far.push_back(admit(room, "a", kStart + 3s));
  far.push_back(admit(room, "b", kStart + 1s));
  far.push_back(admit(room, "c", kStart + 2s));
  far.push_back(admit(room, "d", kStart + 4s));
  EXPECT_EQ(room.next_deadline(), kStart + 1s);

  std::vector<net::Watch> watched;
  room.watch(watched);
  ASSERT_EQ(watched.size(), 4u);
  watched[0].ready = watched[2].ready = true;
  const std::vector<Arrival> ready = room.take_ready(watched);
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[0].peer, "a");  // in arrival order
  EXPECT_EQ(ready[1].peer, "c");
  EXPECT_FALSE(far[0].closed()) << "taken out, not closed";
  EXPECT_EQ(room.size(), 2u);

  room.close_expired(kStart + 1s);
  EXPECT_TRUE(far[1].closed());
  EXPECT_FALSE(far[3].closed());
  EXPECT_EQ(room.next_deadline(), kStart + 4s);
  room.close_expired(kStart + 5s);
  EXPECT_TRUE(far[3].closed());
  EXPECT_EQ(room.size(), 0u);
}

}  // namespace
}  // namespace trovik
