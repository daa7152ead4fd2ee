/*
 * Tests how an inbox document is split into a stable part and a conversation part, and when a new
 * inbox text is handed to the relay. relay_parts strips what ticks (ages) and the conversation
 * members (turns, summary) out of each agent object. It also keeps a working agent's screen out of
 * the stable part. relay_throttle compares the new document with the RelaySent record and, on a
 * hand-over, stores the full text and the time in it. A change to the stable part goes at once, a
 * conversation change waits five seconds since the last hand-over, and a tick waits fifteen.
 */
#include <gtest/gtest.h>

#include "src/shade/relay_link.h"

namespace trovik {
namespace {

// Builds one agent object carrying every member an inbox agent has; "needs" is true only for the
// state "blocked".
Json agent(const std::string& pane, const std::string& state) {
  return {{"ask", ""},       {"choices", Json::array()}, {"label", pane},   {"needs", state == "blocked"},
          {"pane", pane},    {"pending", nullptr},       {"project", "p"},  {"screen", Json::array({"$ ls"})},
          {"since_secs", 3}, {"state", state},           {"summary", "s"},  {"turns", Json::array()}};
}

// Two agents, one blocked and one working, so both screen rules are covered by the same document.
Json inbox() { return {{"agents", Json::array({agent("w1:p1", "blocked"), agent("w1:p2", "working")})}, {"tally", "t"}}; }

// Of pending only key and label stay, since left_ms counts down; conversation lists [turns,
// summary] for each agent in order.
TEST(RelayParts, StableLeavesOutWhatTicksAndTheConversations) {
  Json doc = inbox();
  doc["agents"][0]["pending"] = {{"key", "1"}, {"label", "Yes"}, {"left_ms", 1500}};
  const RelayParts parts = relay_parts(doc);
  const Json stable = parse_json(parts.stable).value();
  const Json& blocked = stable["agents"][0];
  const Json& working = stable["agents"][1];
  EXPECT_FALSE(blocked.contains("since_secs"));
  EXPECT_FALSE(blocked.contains("turns"));
  EXPECT_FALSE(blocked.contains("summary"));
  EXPECT_TRUE(blocked.contains("screen"));
  EXPECT_FALSE(working.contains("screen"));
  EXPECT_EQ(blocked["pending"], (Json{{"key", "1"}, {"label", "Yes"}}));
  EXPECT_EQ(stable["tally"], "t");
  EXPECT_EQ(parts.conversation, R"([[[],"s"],[[],"s"]])");
  // Missing members read as null; what is not an agent object is left alone.
  const RelayParts odd = relay_parts(Json{{"agents", Json::array({Json{{"pane", "x"}}, 5})}});
  // The number 5 adds no pair to the conversation, so only one [null,null] appears.
  EXPECT_EQ(odd.conversation, "[[null,null]]");
  EXPECT_EQ(odd.stable, R"({"agents":[{"pane":"x"},5]})");
  EXPECT_EQ(relay_parts(Json::array()).stable, "[]");
}

// One moment of the timeline: at is the time in seconds, change is applied to the document before
// the call, and handed is the expected result.
struct Step {
  const char* what;
  double at;
  std::function<void(Json&)> change;
  bool handed;
};

// Traced: the summary changed at 2.0 goes at 5.0, which is 5 s after 0.0; the turn at 6.0 goes at
// 11.0, which is 5.5 + 5; the age set at 20.0 waits, because 20 − 11 is under 15, and goes at
// 26.0.
TEST(RelayThrottle, StableAtOnceConversationsEveryFiveSecondsTicksEveryFifteen) {
  Json doc = inbox();
  RelaySent sent;
  const Step steps[] = {
      {"the first inbox", 0.0, [](Json&) {}, true},
      {"nothing changed", 0.25, [](Json&) {}, false},
      {"an age ticks", 1.0, [](Json& d) { d["agents"][0]["since_secs"] = 4; }, false},
      {"a summary changes", 2.0, [](Json& d) { d["agents"][1]["summary"] = "more"; }, false},
      {"a working screen changes", 3.0, [](Json& d) { d["agents"][1]["screen"] = Json::array({"$ make"}); }, false},
      {"the summary, 5 s later", 5.0, [](Json&) {}, true},
      {"a new question", 5.25, [](Json& d) { d["agents"][1]["state"] = "blocked"; }, true},
      {"a blocked screen changes", 5.5, [](Json& d) { d["agents"][1]["screen"] = Json::array({"$ q"}); }, true},
      {"a turn arrives", 6.0, [](Json& d) { d["agents"][0]["turns"] = Json::array({{{"role", "user"}}}); }, false},
      {"the turn, 5 s later", 11.0, [](Json& d) { d["agents"][0]["since_secs"] = 14; }, true},
      {"ages tick", 20.0, [](Json& d) { d["agents"][0]["since_secs"] = 25; }, false},
      {"ages, 15 s later", 26.0, [](Json&) {}, true},
      {"nothing, much later", 100.0, [](Json&) {}, false},
  };
  for (const Step& step : steps) {
    step.change(doc);
    const std::string text = dump_json(doc);
    // Copied so that a refused step can be checked to have left both the text and the time
    // untouched.
    const RelaySent before = sent;
    EXPECT_EQ(relay_throttle(sent, doc, text, step.at), step.handed) << step.what;
    if (step.handed) {
      EXPECT_EQ(sent.full, text) << step.what;
      EXPECT_EQ(sent.at, step.at) << step.what;
    } else {
      EXPECT_EQ(sent.full, before.full) << step.what;
      EXPECT_EQ(sent.at, before.at) << step.what;
    }
  }
  // A new link forgets the stable part: the next inbox goes at once.
  sent.stable.clear();
  // An empty stable string differs from any new stable part, so the throttle hands over at once
  // whatever the time.
  EXPECT_TRUE(relay_throttle(sent, doc, dump_json(doc), 100.25));
}

}  // namespace
}  // namespace trovik
