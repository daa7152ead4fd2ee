/*
 * Tests the answers part on its own, over a herd it may only read. `accept` holds a chosen number
 * as a pending answer with a two-second undo window, sends arrow keys at once, and turns a pane
 * that is not waiting or whose question changed into a note. `fall_due` later either sends a held
 * answer or refuses it and records the pane in `unsent`, which `undo` reports. `forget` drops
 * everything kept for a pane.
 */
#include "src/shade/answers.h"

#include <gtest/gtest.h>

#include "tests/src/shade/app_rig.h"

namespace trovik {
namespace {

using testing::ask_of;
using testing::make_agent;
using testing::yes_no_screen;

// The answers part alone, over a herd it may only read: API blocked on
// "Deploy to staging?", WEB working.
class AnswersPart : public ::testing::Test {
 protected:
  AnswersPart() {
    herd.agents.push_back(make_agent("api", "api", AgentStatus::blocked, yes_no_screen()));
    herd.agents.push_back(make_agent("web", "web", AgentStatus::working));
  }
  const Herd& read_only() const { return herd; }

  Herd herd;
  Answers answers;
  const std::string ask = ask_of(yes_no_screen());
};

TEST_F(AnswersPart, AcceptingHoldsTheAnswerAndSaysSo) {
  const AnswerOutcome held = answers.accept(read_only(), "api", "1", std::nullopt, 5.0);
  EXPECT_EQ(held.note, "API \u2190 1 \u00b7 Yes in 2s \u00b7 esc to undo");
  EXPECT_FALSE(held.send);
  // Accepted at 5.0, the answer falls due at 7.0, matching "in 2s". The choice "1" is held with
  // its label "Yes" read from the screen's question.
  EXPECT_EQ(answers.pending, (std::vector<PendingAnswer>{{"api", "1", "Yes", ask, 7.0}}));

  // An arrow goes at once; nothing waits for it.
  const AnswerOutcome arrow = answers.accept(read_only(), "api", "down", std::nullopt, 5.5);
  EXPECT_FALSE(arrow.note);
  // An arrow carries no label, only the key and the ask it was meant for, and leaves the held
  // answer in place.
  EXPECT_EQ(arrow.send, (AnswerToSend{"api", "down", "", ask}));
  EXPECT_EQ(answers.pending.size(), 1u);
}

TEST_F(AnswersPart, RefusalsAreNotesAndHoldNothing) {
  struct Case {
    std::string pane;
    std::optional<std::string> seen;
    std::optional<std::string> note;
  };
  // A working pane is not asked anything, so it is refused. A seen ask that differs from the
  // current one means the question changed. An unknown pane gives neither a note nor a send.
  const Case cases[] = {
      {"web", std::nullopt, "WEB \u2190 1 not sent: it is not waiting for an answer"},
      {"api", "0123456789abcdef", "API \u2190 1 not sent: the question changed since you were shown it"},
      {"gone", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pane);
    const AnswerOutcome outcome = answers.accept(read_only(), c.pane, "1", c.seen, 0);
    EXPECT_EQ(outcome.note, c.note);
    EXPECT_FALSE(outcome.send);
  }
  EXPECT_TRUE(answers.pending.empty());
}

TEST_F(AnswersPart, FallingDueSendsOrRefusesAndRemembersTheRefused) {
  (void)answers.accept(read_only(), "api", "2", std::nullopt, 0.0);
  // Accepted at 0.0 and due at 2.0, so 1.9 is still inside the window.
  EXPECT_TRUE(answers.fall_due(read_only(), 1.9).empty());

  // The question went away before the window was over.
  herd.agents[0].status = AgentStatus::working;
  const auto refused = answers.fall_due(read_only(), 2.0);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].note, "API \u2190 2 not sent: it is no longer waiting for an answer");
  // The refused pane is remembered, so a later undo can say the answer never went out.
  EXPECT_EQ(answers.unsent, std::vector<std::string>{"api"});
  const AnswerOutcome undo = answers.undo(read_only(), std::string("api"));
  EXPECT_EQ(undo.note, "API: nothing to undo, the answer was not sent");
  EXPECT_EQ(undo.phone_note, "API: not sent");

  // Asked again, it goes out when due.
  herd.agents[0].status = AgentStatus::blocked;
  (void)answers.accept(read_only(), "api", "1", std::nullopt, 3.0);
  // Accepting a new answer clears that pane's refused mark.
  EXPECT_TRUE(answers.unsent.empty());
  // Accepted at 3.0, this one is due at 5.0 and goes out with the label.
  const auto sent = answers.fall_due(read_only(), 5.0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].send, (AnswerToSend{"api", "1", "Yes", ask}));
  EXPECT_TRUE(answers.pending.empty());
}

TEST_F(AnswersPart, AGonePaneIsForgotten) {
  (void)answers.accept(read_only(), "api", "1", std::nullopt, 0.0);
  answers.forget("api");
  EXPECT_TRUE(answers.pending.empty());
  EXPECT_TRUE(answers.fall_due(read_only(), 10.0).empty());
  // After forget, an undo with no pane named finds nothing and has nothing to say.
  EXPECT_FALSE(answers.undo(read_only(), std::nullopt).note);
}

}  // namespace
}  // namespace trovik
