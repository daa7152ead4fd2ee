/*
 * Tests the per-frame key step. plain_key_pressed is expected to accept shift and super but not
 * ctrl or alt. apply_keys is expected to do several things: digits and enter answer the blocked
 * agent, escape takes back the newest answer, escape and space work the panel, tab, j and k move
 * the front through the attention order, and e clears the front agent. Each test builds an AppRig,
 * presses keys on its fake host, runs apply_keys once and checks the app's state. Whatever key
 * acts first in a frame can end the step for the keys after it.
 */
#include "src/shade/keys.h"

#include <gtest/gtest.h>

#include "src/shade/answer_commands.h"
#include "tests/src/shade/app_rig.h"

namespace trovik {
namespace {

using testing::AppRig;
using testing::five_choice_screen;
using testing::make_agent;
using testing::yes_no_screen;

// Each constant sets one modifier and leaves the rest at their defaults.
constexpr Mods kCtrl{.ctrl = true};
constexpr Mods kAlt{.alt = true};
constexpr Mods kShift{.shift = true};

// Super counts as plain like shift, while ctrl and alt do not; key_pressed ignores modifiers in
// every case.
TEST(PlainKey, ModifiersOtherThanShiftSpoilIt) {
  struct Case {
    Mods mods;
    bool plain;
  };
  for (const Case& c : {Case{{}, true}, Case{kShift, true}, Case{kCtrl, false}, Case{kAlt, false},
                        Case{Mods{.super = true}, true}}) {
    testing::FakeHost host;
    host.press(Key::j, c.mods);
    EXPECT_EQ(plain_key_pressed(host, Key::j), c.plain);
    EXPECT_TRUE(key_pressed(host, Key::j));
    EXPECT_FALSE(key_pressed(host, Key::k));
  }
  // Any plain press among several counts, a repeat too.
  testing::FakeHost host;
  // The first press is spoiled by ctrl and the second is a plain repeat, so the check passes
  // because one plain press is enough.
  host.frame_events = {KeyPress{Key::j, kCtrl, false}, KeyPress{Key::j, {}, true}};
  EXPECT_TRUE(plain_key_pressed(host, Key::j));
}

// The front agent API is blocked on a question with choices 1 to 5.
class KeyAnswers : public ::testing::Test {
 protected:
  // api is blocked on the five-choice screen with time 1, and web is working with time 2; no front
  // is set, so the step falls back on the blocked agent.
  void SetUp() override {
    rig.connect();
    rig.add(make_agent("api", "api", AgentStatus::blocked, five_choice_screen(), 1));
    rig.add(make_agent("web", "web", AgentStatus::working, {}, 2));
  }
  // Gives the keys of the pending answers in queue order, so each case can compare them as one
  // vector.
  std::vector<std::string> pending_keys() const {
    std::vector<std::string> keys;
    for (const PendingAnswer& p : rig.app.answers.pending) keys.push_back(p.key);
    return keys;
  }
  AppRig rig;
};

TEST_F(KeyAnswers, DigitsAndEnter) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::vector<std::string> pending;
  };
  // Order of presses does not matter. With 4 then 2, the lower digit wins, and a digit beats enter
  // even when enter comes first; 7 exceeds the five choices and is dropped.
  const Case cases[] = {
      {"a digit among the choices", {Key::num5}, {"5"}},
      {"a digit beyond the choices", {Key::num7}, {}},
      {"two digits: the lower", {Key::num4, Key::num2}, {"2"}},
      {"a digit wins over enter", {Key::enter, Key::num1}, {"1"}},
      {"enter", {Key::enter}, {"enter"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case clears the queue and starts a new frame, so answers and presses from the case
    // before cannot leak in.
    rig.app.answers.pending.clear();
    rig.host.next_frame(1.0);
    for (Key k : c.keys) rig.host.press(k);
    apply_keys(rig.app, rig.host, 1.0);
    EXPECT_EQ(pending_keys(), c.pending);
  }
}

// On a yes/no screen, 3 is still queued, but with an empty option because no choice backs it; 4 is
// refused.
TEST_F(KeyAnswers, OneToThreeAreTriedEvenWithFewerChoices) {
  rig.agent("api").screen = yes_no_screen();
  rig.host.press(Key::num3);
  apply_keys(rig.app, rig.host, 0);
  ASSERT_EQ(pending_keys(), std::vector<std::string>{"3"});
  EXPECT_EQ(rig.app.answers.pending[0].option, "");
  // 4 is not offered by a yes/no question.
  rig.app.answers.pending.clear();
  rig.host.next_frame(0);
  rig.host.press(Key::num4);
  apply_keys(rig.app, rig.host, 0);
  EXPECT_TRUE(rig.app.answers.pending.empty());
}

// 9 matches no choice and is ignored, so space still gets to close the expanded panel.
TEST_F(KeyAnswers, AnIgnoredDigitLetsTheOtherKeysAct) {
  rig.app.view.expanded = true;
  rig.host.press(Key::num9);
  rig.host.press(Key::space);
  apply_keys(rig.app, rig.host, 0);
  EXPECT_TRUE(rig.app.answers.pending.empty());
  EXPECT_FALSE(rig.app.view.expanded);
}

// The answer 1 ends the step. Space does not close the panel, and tab never runs, which leaves
// herd.front unset.
TEST_F(KeyAnswers, AnAnswerEndsTheKeyStep) {
  rig.app.view.expanded = true;
  rig.host.press(Key::num1);
  rig.host.press(Key::space);
  rig.host.press(Key::tab);
  apply_keys(rig.app, rig.host, 0);
  EXPECT_EQ(pending_keys(), std::vector<std::string>{"1"});
  EXPECT_TRUE(rig.app.view.expanded);
  EXPECT_FALSE(rig.app.herd.front);
}

// The answer 2 is queued at time 0 and escape at time 0.5 takes it back. The 1 pressed in the same
// frame is then not queued, and the panel stays open.
TEST_F(KeyAnswers, EscTakesBackTheNewestAndKeepsThePanelOpen) {
  rig.app.view.expanded = true;
  answer_agent(rig.app, "api", "2", std::nullopt, 0);
  rig.host.press(Key::escape);
  rig.host.press(Key::num1);
  apply_keys(rig.app, rig.host, 0.5);
  EXPECT_TRUE(rig.app.answers.pending.empty());
  EXPECT_TRUE(rig.app.view.expanded);
  EXPECT_EQ(rig.notice(), "API \u2190 2 \u00b7 b undone, nothing sent");
}

// With a text field focused, none of these keys answer, move the panel or post a notice.
TEST_F(KeyAnswers, NothingWhileATextFieldHasFocus) {
  rig.app.view.expanded = true;
  rig.host.text_focus = true;
  for (Key k : {Key::num1, Key::enter, Key::escape, Key::space, Key::tab, Key::e}) rig.host.press(k);
  apply_keys(rig.app, rig.host, 0);
  EXPECT_TRUE(rig.app.answers.pending.empty());
  EXPECT_TRUE(rig.app.view.expanded);
  EXPECT_FALSE(rig.app.herd.notice);
}

// Moving the front: a, b, c in attention order (a blocked first when asked).
class FrontCycle : public ::testing::Test {
 protected:
  // The pane name serves as both names. Agents start seen, so only those added with seen=false
  // count as new to the user.
  void add(const char* pane, AgentStatus status, double since, bool seen = true) {
    Agent a = make_agent(pane, pane, status, {}, since);
    a.seen = seen;
    rig.add(std::move(a));
  }
  // Presses one key in a fresh frame at time 0 and returns the front that results.
  std::optional<std::string> after(Key key, Mods mods = {}) {
    rig.host.next_frame(0);
    rig.host.press(key, mods);
    apply_keys(rig.app, rig.host, 0);
    return rig.app.herd.front;
  }
  AppRig rig;
};

// Nobody is blocked, so the front starts implicitly at a, the head of the attention order, and tab
// moves it to b. j steps forward and k steps back, both wrapping, and landing on c marks it seen.
TEST_F(FrontCycle, WithAtMostOneNeedingAgentAllAgentsCycle) {
  add("a", AgentStatus::working, 1);
  add("b", AgentStatus::working, 2);
  add("c", AgentStatus::idle, 3, /*seen=*/false);
  // Attention order: the working agents, the older first, then idle c.
  EXPECT_EQ(after(Key::tab), "b");
  EXPECT_EQ(after(Key::j), "c");
  EXPECT_TRUE(rig.agent("c").seen);
  EXPECT_EQ(after(Key::j), "a");  // wraps forwards
  EXPECT_EQ(after(Key::k), "c");  // wraps backwards
}

// The implicit front is blocked b, so the first tab goes on to a and the second returns to b.
TEST_F(FrontCycle, WithOneAgentNeedingTheUserAllAgentsCycle) {
  add("a", AgentStatus::working, 1);
  add("b", AgentStatus::blocked, 2);
  EXPECT_EQ(after(Key::tab), "a");  // the front is b, the blocked one
  EXPECT_EQ(after(Key::tab), "b");
}

// With b and c both blocked, only those two cycle, and the first tab moves from the implicit front
// b to c.
TEST_F(FrontCycle, WithSeveralNeedingAgentsOnlyTheyCycle) {
  add("a", AgentStatus::working, 1);
  add("b", AgentStatus::blocked, 2);
  add("c", AgentStatus::blocked, 3);
  EXPECT_EQ(after(Key::tab), "c");
  EXPECT_EQ(after(Key::tab), "b");
  EXPECT_EQ(after(Key::k), "c");
  // A front picked earlier that needs nothing moves nothing.
  rig.app.herd.front = "a";
  EXPECT_EQ(after(Key::tab), "a");
  EXPECT_EQ(after(Key::k), "a");
}

// The unseen done agent c needs the user until the front lands on it; after that only b does, so
// the cycle widens to all agents and wraps to a.
TEST_F(FrontCycle, SeeingADoneAgentTakesItOutOfTheNeedingCycle) {
  add("a", AgentStatus::working, 1);
  add("b", AgentStatus::blocked, 2);
  add("c", AgentStatus::done, 3, /*seen=*/false);
  EXPECT_EQ(after(Key::tab), "c");
  // c is seen now: only b needs the user, so every agent cycles.
  EXPECT_EQ(after(Key::tab), "a");
}

// Ctrl on j and alt on k leave the front unset, while ctrl+tab still moves to b. Shift+j then
// wraps from b to a.
TEST_F(FrontCycle, CtrlSpoilsJAndKButNotTab) {
  add("a", AgentStatus::working, 1);
  add("b", AgentStatus::working, 2);
  EXPECT_EQ(after(Key::j, kCtrl), std::nullopt);
  EXPECT_EQ(after(Key::k, kAlt), std::nullopt);
  EXPECT_EQ(after(Key::tab, kCtrl), "b");
  EXPECT_EQ(after(Key::j, kShift), "a");
}

// Without agents there is no front, so the step ends before space can close the panel.
TEST_F(FrontCycle, NoAgentsNoKeys) {
  rig.app.view.expanded = true;
  EXPECT_EQ(after(Key::tab), std::nullopt);
  after(Key::space);
  EXPECT_TRUE(rig.app.view.expanded);  // the step ends without a front agent
}

// e marks the front seen, unsets it and posts a notice with the name in upper case; ctrl+e posts
// nothing.
TEST_F(FrontCycle, EClearsTheFrontAgent) {
  add("a", AgentStatus::working, 1);
  add("b", AgentStatus::done, 2, /*seen=*/false);
  rig.app.herd.front = "b";
  after(Key::e);
  EXPECT_TRUE(rig.agent("b").seen);
  EXPECT_FALSE(rig.app.herd.front);
  EXPECT_EQ(rig.notice(), "B cleared");
  // Ctrl+E does nothing.
  rig.app.herd.notice.reset();
  after(Key::e, kCtrl);
  EXPECT_FALSE(rig.app.herd.notice);
}

// Tab and e come in the same frame. The test expects a to be cleared and marked seen, and the
// front ends unset.
TEST_F(FrontCycle, EAfterAMoveClearsTheAgentThatWasInFront) {
  add("a", AgentStatus::working, 1);
  add("b", AgentStatus::working, 2);
  rig.app.herd.front = "a";
  rig.agent("a").seen = false;
  rig.host.press(Key::tab);
  rig.host.press(Key::e);
  apply_keys(rig.app, rig.host, 0);
  EXPECT_FALSE(rig.app.herd.front);
  EXPECT_TRUE(rig.agent("a").seen);
  EXPECT_EQ(rig.notice(), "A cleared");
}

// Escape closes an open panel and drops the front, while on a closed panel it changes nothing.
// Space toggles the panel and drops the front only when it closes it; escape then space reopens
// the panel but the front stays gone.
TEST_F(FrontCycle, EscapeAndSpaceWorkThePanel) {
  add("a", AgentStatus::working, 1);
  struct Case {
    const char* what;
    bool expanded;
    std::vector<Key> keys;
    bool expanded_after;
    bool front_kept;
  };
  const Case cases[] = {
      {"escape closes", true, {Key::escape}, false, false},
      {"escape on a closed panel", false, {Key::escape}, false, true},
      {"space opens", false, {Key::space}, true, true},
      {"space closes", true, {Key::space}, false, false},
      {"escape then space reopen", true, {Key::escape, Key::space}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.app.view.expanded = c.expanded;
    rig.app.herd.front = "a";
    rig.host.next_frame(0);
    for (Key k : c.keys) rig.host.press(k);
    apply_keys(rig.app, rig.host, 0);
    EXPECT_EQ(rig.app.view.expanded, c.expanded_after);
    EXPECT_EQ(rig.app.herd.front.has_value(), c.front_kept);
  }
}

}  // namespace
}  // namespace trovik
