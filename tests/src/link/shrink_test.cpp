#include <gtest/gtest.h>

#include <functional>

#include "src/link/seal.h"
#include "src/link/shrink.h"

namespace trovik {
namespace {

Json turns(int k, const std::string& who) {
  Json list = Json::array();
  for (int i = 0; i < k; ++i) list.push_back({{"role", "assistant"}, {"text", who + " turn " + std::to_string(i)}});
  return list;
}

Json agent(const std::string& pane, const std::string& state, Json needs, int k) {
  Json a = {{"pane", pane}, {"state", state}, {"turns", turns(k, pane)},
            {"screen", Json::array({pane + " line 1", pane + " line 2"})}};
  if (!needs.is_null()) a["needs"] = needs;
  return a;
}

TEST(HalveTurns, KeepsTheNewestHalf) {
  for (int k = 0; k <= 5; ++k) {
    Json a = agent("a", "idle", false, k);
    halve_turns(a);
    ASSERT_EQ(a["turns"].size(), static_cast<std::size_t>(k / 2)) << k;
    if (k >= 2) {
      EXPECT_EQ(a["turns"].back()["text"], "a turn " + std::to_string(k - 1));
      EXPECT_EQ(a["turns"].front()["text"], "a turn " + std::to_string(k - k / 2));
    }
  }
  for (Json other : {Json("x"), Json::array({1, 2}), Json{{"turns", "abc"}}, Json{{"screen", {1}}}}) {
    const Json before = other;
    halve_turns(other);
    EXPECT_EQ(other, before);
  }
}

// Passes in the order the relay link shrinks: first the conversations of
// agents that do not need the user, then the screens of agents that are not
// blocked, last the conversations of agents that need the user.
TEST(ShrinkState, ShrinksPassByPassInItsOrder) {
  Json doc = {{"agents", Json::array({agent("A", "blocked", true, 8), agent("B", "working", false, 8),
                                      agent("C", "idle", false, 4), agent("D", "done", nullptr, 2),
                                      agent("E", "done", true, 2)})},
              {"tally", "x"}};
  const std::string original = dump_json(doc);
  auto& ag = doc["agents"];
  const std::vector<std::function<void()>> passes = {
      [&] { for (int i : {1, 2, 3}) halve_turns(ag[i]); },  // B 8→4, C 4→2, D 2→1
      [&] { for (int i : {1, 2, 3}) halve_turns(ag[i]); },  // B 4→2, C 2→1, D 1→0
      [&] { for (int i : {1, 2, 3}) halve_turns(ag[i]); },  // B 2→1, C 1→0
      [&] { for (int i : {1, 2, 3}) halve_turns(ag[i]); },  // B 1→0
      [&] { for (int i : {1, 2, 3, 4}) ag[i]["screen"] = Json::array(); },  // E is done: not blocked
      [&] { for (auto& a : ag) halve_turns(a); },  // A 8→4, E 2→1
      [&] { for (auto& a : ag) halve_turns(a); },
      [&] { for (auto& a : ag) halve_turns(a); },
      [&] { for (auto& a : ag) halve_turns(a); },
  };
  std::vector<std::string> expected;
  for (const auto& pass : passes) {
    pass();
    expected.push_back(dump_json(doc));
  }
  ASSERT_EQ(doc["agents"][0]["turns"].size(), 0u);
  ASSERT_EQ(doc["agents"][0]["screen"].size(), 2u);  // a blocked agent keeps its screen

  EXPECT_EQ(shrink_state(original, sealed_state_size(original.size())), original);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(shrink_state(original, sealed_state_size(expected[k].size())), expected[k]) << "pass " << k + 1;
    EXPECT_EQ(shrink_state(original, sealed_state_size(expected[k].size()) + 1), expected[k]) << "pass " << k + 1;
  }
  EXPECT_EQ(shrink_state(original, sealed_state_size(expected.back().size()) - 1), std::nullopt);
}

TEST(ShrinkState, GivesUpOnWhatIsNoInboxWithAgents) {
  const std::size_t tiny = sealed_state_size(5);
  for (const char* text : {"not json at all", "[1,2,3]", R"({"agents":[]})", R"({"agents":{}})",
                           R"({"tally":"no agents"})", R"({"agents":[1,"x",null]})"}) {
    EXPECT_EQ(shrink_state(text, tiny), std::nullopt) << text;
    // What fits is passed on untouched, whatever it is.
    EXPECT_EQ(shrink_state(text), text) << text;
  }
}

}  // namespace
}  // namespace trovik
