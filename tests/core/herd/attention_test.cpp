/*
 * Builds small herds from rows of pane id, status, since and seen, then checks attention_order,
 * needing_agents, front_agent and needs_user against one parameter table. The cases pin the
 * ranking: blocked first, then unseen done, seen done, working, idle and unknown. Inside a rank
 * the smaller since comes first, and equal keys keep herd order. needing_agents is expected to
 * hold just the blocked and unseen done agents, in that order. front_agent is expected to prefer
 * herd.front when it names a present agent, then the first needing agent, then the first agent in
 * order.
 */
#include "core/herd/attention.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace trovik {
namespace {

struct Row {
  std::string pane_id;
  AgentStatus status;
  // Time the agent entered its status; within one rank the smaller value sorts first, as
  // TwoBlockedEarlierFirst shows with 2 before 9.
  double since;
  bool seen = false;
};

// Agents are appended in row order, which is the herd order that equal keys fall back to.
Herd herd_of(const std::vector<Row>& rows) {
  Herd herd;
  for (const Row& s : rows) {
    Agent a;
    a.pane_id = s.pane_id;
    a.status = s.status;
    a.since = s.since;
    a.seen = s.seen;
    herd.agents.push_back(std::move(a));
  }
  return herd;
}

// attention_order returns indices into herd.agents, not agents, so they are mapped back to pane
// ids for comparison.
std::vector<std::string> ordered_ids(const Herd& herd) {
  std::vector<std::string> ids;
  for (const std::size_t i : attention_order(herd)) ids.push_back(herd.agents[i].pane_id);
  return ids;
}

std::vector<std::string> needing_ids(const Herd& herd) {
  std::vector<std::string> ids;
  for (const Agent& a : needing_agents(herd)) ids.push_back(a.pane_id);
  return ids;
}

constexpr auto blocked = AgentStatus::blocked;
constexpr auto done = AgentStatus::done;
constexpr auto working = AgentStatus::working;
constexpr auto idle = AgentStatus::idle;
constexpr auto unknown = AgentStatus::unknown;

// front is assigned to herd.front before the checks; order, needing and front_agent are the
// expected results.
struct OrderCase {
  std::string_view name;
  std::vector<Row> agents;
  std::optional<std::string> front;
  std::vector<std::string> order, needing;
  std::optional<std::string> front_agent;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class Attention : public ::testing::TestWithParam<OrderCase> {};

TEST_P(Attention, OrdersNeedsAndPicksTheFront) {
  const OrderCase& c = GetParam();
  Herd herd = herd_of(c.agents);
  herd.front = c.front;
  EXPECT_EQ(ordered_ids(herd), c.order);
  EXPECT_EQ(needing_ids(herd), c.needing);
  EXPECT_EQ(front_agent(herd), c.front_agent);
  EXPECT_EQ(herd.front, c.front);  // a stale front pane is skipped, not cleared
}

// Worked example: C is blocked, D and B are done but only B is seen, A is working and E idle,
// giving C, D, B, A, E. With no front, the first needing agent C leads; with front A present, A
// leads although it needs nothing.
INSTANTIATE_TEST_SUITE_P(
    Herd, Attention,
    ::testing::Values(
        OrderCase{"WorkedExample",
                  {{"A", working, 10}, {"B", done, 5, true}, {"C", blocked, 20}, {"D", done, 30}, {"E", idle, 1}},
                  std::nullopt,
                  {"C", "D", "B", "A", "E"},
                  {"C", "D"},
                  "C"},
        OrderCase{"WorkedExampleWithFront",
                  {{"A", working, 10}, {"B", done, 5, true}, {"C", blocked, 20}, {"D", done, 30}, {"E", idle, 1}},
                  "A",
                  {"C", "D", "B", "A", "E"},
                  {"C", "D"},
                  "A"},
        OrderCase{"Empty", {}, std::nullopt, {}, {}, std::nullopt},
        OrderCase{"EmptyWithStaleFront", {}, "gone", {}, {}, std::nullopt},
        OrderCase{"OneAgent", {{"X", unknown, 3, true}}, std::nullopt, {"X"}, {}, "X"},
        OrderCase{"TwoBlockedEarlierFirst", {{"late", blocked, 9}, {"early", blocked, 2}}, std::nullopt,
                  {"early", "late"}, {"early", "late"}, "early"},
        OrderCase{"EqualKeysKeepHerdOrder", {{"one", idle, 4}, {"two", idle, 4}, {"three", idle, 4}}, std::nullopt,
                  {"one", "two", "three"}, {}, "one"},
        OrderCase{"SeenDoneAfterUnseenDoneBeforeWorking",
                  {{"w", working, 0}, {"seen", done, 1, true}, {"unseen", done, 50}}, std::nullopt,
                  {"unseen", "seen", "w"}, {"unseen"}, "unseen"},
        OrderCase{"SeenDoesNotDecideForWorking", {{"seen", working, 1, true}, {"later", working, 5}}, std::nullopt,
                  {"seen", "later"}, {}, "seen"},
        OrderCase{"StaleFrontFallsBackToNeeding", {{"w", working, 1}, {"b", blocked, 7}}, "removed", {"b", "w"},
                  {"b"}, "b"},
        OrderCase{"FrontOnWorkingBeatsBlocked", {{"w", working, 1}, {"b", blocked, 7}}, "w", {"b", "w"}, {"b"},
                  "w"},
        OrderCase{"NoneNeedingTakesFirstInOrder", {{"i", idle, 0}, {"w2", working, 8}, {"w1", working, 3}},
                  std::nullopt, {"w1", "w2", "i"}, {}, "w1"},
        OrderCase{"UnknownLast", {{"u", unknown, 0}, {"i", idle, 100}}, std::nullopt, {"i", "u"}, {}, "i"}),
    [](const auto& info) { return std::string(info.param.name); });

// The order is a list of indices, so computing it must leave herd.agents and its element addresses
// untouched, and needing_agents hands back references into the herd itself.
TEST(Attention, OrderDoesNotMoveTheAgents) {
  Herd herd = herd_of({{"a", idle, 1}, {"b", blocked, 2}});
  const Agent* first = &herd.agents[0];
  EXPECT_EQ(attention_order(herd), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(&herd.agents[0], first);
  EXPECT_EQ(herd.agents[0].pane_id, "a");
  EXPECT_EQ(&needing_agents(herd).front().get(), &herd.agents[1]);
}

// Blocked needs the user even when seen; done needs it only while unseen; working does not even
// when unseen.
TEST(Attention, NeedsUser) {
  EXPECT_TRUE(needs_user(herd_of({{"x", blocked, 0, true}}).agents[0]));
  EXPECT_TRUE(needs_user(herd_of({{"x", done, 0, false}}).agents[0]));
  EXPECT_FALSE(needs_user(herd_of({{"x", done, 0, true}}).agents[0]));
  EXPECT_FALSE(needs_user(herd_of({{"x", working, 0, false}}).agents[0]));
}

}  // namespace
}  // namespace trovik
