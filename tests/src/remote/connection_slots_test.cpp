// The phone server's places shared between peer addresses: which connection a
// newcomer pushes out when every place is taken, and which one has shown the
// token and keeps its place. Each connection is a real socket pair, so a
// push-out is seen as the far end reading the end of data.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/remote/connection_slots.h"
#include "src/remote/phone_connection.h"

namespace trovik {
namespace {

struct Pair {
  int near = -1, far = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      near = fds[0];
      far = fds[1];
    }
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
  ~Pair() {
    ::close(near);
    ::close(far);
  }
  // Whether the near end was shut down: the far end reads the end of data.
  bool shut() const {
    char byte;
    return ::recv(far, &byte, 1, MSG_DONTWAIT) == 0;
  }
};

struct Case {
  const char* name;
  std::vector<std::string> holders;  // oldest first; every place is taken
  std::string newcomer;
  std::optional<std::size_t> pushed_out;  // index into holders; none: the newcomer gets no place
  std::vector<std::size_t> vouched = {};  // holders that have shown the token
  ConnectionSlots::Token token = ConnectionSlots::Token::not_shown;  // the newcomer's
  // Holders whose request, not yet read, already shows the token.
  std::vector<std::size_t> showing_unread = {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr auto kShown = ConnectionSlots::Token::shown;
constexpr auto kNotShown = ConnectionSlots::Token::not_shown;

class PushOut : public ::testing::TestWithParam<Case> {};

TEST_P(PushOut, TakesThePlaceOfTheOldestOfTheBiggestHolder) {
  const Case& c = GetParam();
  std::vector<Pair> pairs(c.holders.size() + 1);
  std::set<int> showing;
  for (const std::size_t i : c.showing_unread) showing.insert(pairs[i].near);
  ConnectionSlots slots(c.holders.size(), [&](int fd) { return showing.contains(fd); });
  std::vector<std::uint64_t> tickets;
  for (std::size_t i = 0; i < c.holders.size(); ++i) {
    const auto ticket = slots.take(c.holders[i], pairs[i].near);
    ASSERT_TRUE(ticket);
    tickets.push_back(*ticket);
  }
  for (const std::size_t i : c.vouched) slots.vouch(tickets[i]);
  for (const Pair& p : pairs) EXPECT_FALSE(p.shut()) << "a free place pushes nothing out";

  const auto newcomer = slots.take(c.newcomer, pairs.back().near, c.token);
  ASSERT_EQ(newcomer.has_value(), c.pushed_out.has_value());
  EXPECT_EQ(slots.live(), c.holders.size());
  for (std::size_t i = 0; i < c.holders.size(); ++i) {
    const bool out = i == c.pushed_out;
    EXPECT_EQ(pairs[i].shut(), out) << "holder " << i;
    EXPECT_EQ(slots.holds(tickets[i]), !out) << "holder " << i;
  }
  if (!newcomer) return;
  EXPECT_FALSE(slots.release(tickets[*c.pushed_out])) << "its place belongs to the newcomer";
  EXPECT_TRUE(slots.release(*newcomer));
  EXPECT_EQ(slots.live(), c.holders.size() - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, PushOut,
    ::testing::Values(
        Case{"one_address_holds_all", {"b", "b", "b", "b"}, "a", 0},
        Case{"newcomer_holds_fewer", {"a", "b", "b", "b"}, "a", 1},
        Case{"biggest_holder_pushes_out_its_own_not_an_older_one", {"a", "b", "b", "b"}, "b", 1},
        Case{"tie_with_the_newcomer_pushes_out_its_own", {"a", "b", "a", "b"}, "b", 1},
        Case{"tie_without_the_newcomer_pushes_out_the_oldest", {"b", "a", "a", "b"}, "c", 0},
        Case{"the_oldest_of_the_biggest_not_the_oldest_of_all", {"a", "c", "b", "b"}, "c", 2},
        Case{"one_place", {"a"}, "b", 0},
        Case{"a_vouched_oldest_is_passed_over", {"a", "b", "c", "d"}, "e", 1, {0}},
        Case{"an_address_with_only_vouched_places_is_passed_over", {"p", "p", "p", "b"}, "b", 3, {0, 1, 2}},
        Case{"the_biggest_holder_with_a_place_not_vouched_for", {"b", "a", "b", "a", "b"}, "c", 1, {0, 2, 4}},
        Case{"vouched_places_do_not_make_their_address_the_biggest", {"p", "x", "p", "y"}, "c", 1, {0}},
        Case{"with_all_its_own_vouched_an_address_pushes_out_an_equal_holder", {"p", "x", "y", "z"}, "p", 1, {0}},
        Case{"the_newcomer_pushes_out_its_own_oldest_unvouched", {"b", "a", "b", "b", "a"}, "b", 2, {0}},
        // Its own have all shown the token, and the others hold fewer places.
        Case{"no_place_for_a_biggest_holder_with_only_vouched_places", {"b", "b", "b", "a"}, "b", std::nullopt,
             {0, 1, 2}},
        Case{"no_place_against_a_smaller_holder_for_a_newcomer_with_vouched_places", {"b", "b", "a", "b"}, "b",
             std::nullopt, {0, 1, 3}},
        // A newcomer that has shown the token.
        Case{"a_holder_with_the_most_pushes_out_its_own", {"a", "b", "a"}, "a", 0, {}, kShown},
        Case{"a_holder_takes_the_oldest_not_vouched_for_of_the_biggest", {"a", "a", "b", "a"}, "c", 1, {0}, kShown},
        Case{"a_holder_prefers_an_equal_holder_with_one_not_vouched_for", {"p", "x", "y"}, "p", 1, {0}, kShown},
        Case{"a_holder_pushes_out_the_oldest_of_a_bigger_vouched_holder", {"a", "a", "a", "b"}, "b", 0, {0, 1, 2},
             kShown},
        // A request already in but not yet read is looked at before it is pushed out.
        Case{"a_request_in_that_shows_the_token_is_passed_over", {"a", "b", "c", "d"}, "e", 1, {}, kNotShown, {0}},
        Case{"its_address_weighs_less_once_seen", {"p", "x", "p", "y"}, "c", 1, {}, kNotShown, {0, 2}},
        Case{"a_holder_passes_over_a_request_in_that_shows_it", {"a", "a", "b"}, "a", 1, {}, kShown, {0}},
        // With every place vouched for, they are shared between addresses as before.
        Case{"every_place_vouched_the_biggest_holder_goes", {"a", "b", "b"}, "c", 1, {0, 1, 2}},
        Case{"every_place_vouched_the_newcomer_pushes_out_its_own", {"a", "b", "a"}, "a", 0, {0, 1, 2}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A second address that keeps coming back never takes the place of the first
// address's one connection: it only ever pushes out its own.
TEST(Slots, AnAddressThatKeepsComingPushesOutOnlyItsOwn) {
  constexpr std::size_t kPlaces = 4;
  ConnectionSlots slots(kPlaces);
  std::vector<Pair> flood(20);
  Pair phone;
  for (std::size_t i = 0; i < kPlaces; ++i) ASSERT_TRUE(slots.take("127.0.0.2", flood[i].near));
  const auto mine = slots.take("127.0.0.1", phone.near);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(flood[0].shut());
  for (std::size_t i = kPlaces; i < flood.size(); ++i) ASSERT_TRUE(slots.take("127.0.0.2", flood[i].near));
  EXPECT_FALSE(phone.shut());
  EXPECT_TRUE(slots.holds(*mine));
  EXPECT_EQ(slots.live(), kPlaces);
  std::size_t still_in = 0;
  for (const Pair& p : flood) still_in += !p.shut();
  EXPECT_EQ(still_in, kPlaces - 1) << "the newest of the flood";
}

// What a new connection has received already shows the token or not; the
// bytes stay for its thread to read.
TEST(Slots, ARequestInAlreadyShowsItsTokenAtOnce) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const std::string other = "fedcba9876543210fedcba9876543210";
  ASSERT_EQ(other.size(), token.size());
  struct Sent {
    const char* name;
    std::string bytes;
    bool shown;
  };
  const Sent cases[] = {
      {"whole_request", "GET /api/herd?t=" + token + " HTTP/1.1\r\nHost: a\r\n\r\n", true},
      {"request_line_only", "GET /?t=" + token + " HTTP/1.1\r\n", true},
      {"token_header", "GET /api/herd HTTP/1.1\r\nHost: a\r\nX-Token: " + token + "\r\n", true},
      {"wrong_token", "GET /api/herd?t=" + token.substr(1) + "0 HTTP/1.1\r\n\r\n", false},
      {"token_not_whole_yet", "GET /api/herd?t=" + token.substr(0, 20), false},
      {"token_in_the_body_only", "POST /api/seen HTTP/1.1\r\nContent-Length: 40\r\n\r\n{\"t\":\"" + token + "\"}",
       false},
      {"nothing_yet", "", false},
  };
  for (const Sent& c : cases) {
    Pair p;
    ASSERT_EQ(::send(p.far, c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()));
    EXPECT_EQ(shows_token_already(p.near, token), c.shown) << c.name;
    EXPECT_FALSE(shows_token_already(p.near, other)) << c.name << ": another token of the same length";
    std::string left(c.bytes.size() + 1, '\0');
    const ssize_t still_there = c.bytes.empty() ? -1 : static_cast<ssize_t>(c.bytes.size());
    EXPECT_EQ(::recv(p.near, left.data(), left.size(), MSG_DONTWAIT), still_there) << c.name;
  }
}

TEST(Slots, NoPlacesNoConnection) {
  ConnectionSlots slots(0);
  Pair p;
  EXPECT_FALSE(slots.take("127.0.0.1", p.near));
  EXPECT_EQ(slots.live(), 0u);
}

TEST(Slots, AHoldGivesItsPlaceBackOnce) {
  ConnectionSlots slots(2);
  Pair p;
  const auto ticket = slots.take("127.0.0.1", p.near);
  ASSERT_TRUE(ticket);
  auto hold = std::make_unique<SlotHold>(slots, *ticket);
  EXPECT_TRUE(hold->held());
  SlotHold moved = std::move(*hold);
  hold.reset();  // a moved-from hold gives nothing back
  EXPECT_EQ(slots.live(), 1u);
  EXPECT_TRUE(moved.held());
  EXPECT_TRUE(moved.release());
  EXPECT_FALSE(moved.release());
  EXPECT_FALSE(moved.held());
  EXPECT_EQ(slots.live(), 0u);
}

}  // namespace
}  // namespace trovik
