/*
 * Tests the desk's answer path. answer_agent checks an answer against the agent's state and holds
 * it pending for two seconds with an undoable notice. undo_answer takes back the newest pending
 * answer, or one pane's, and tells phones when a pane is named. send_due_answers checks each due
 * answer again and sends it as SendKeys carrying the ask it was made for. Refused answers are
 * remembered per pane in answers.unsent until a new answer is accepted or the pane leaves. Times
 * are plain seconds passed in by each test.
 */
#include "src/shade/answer_commands.h"

#include <gtest/gtest.h>

#include "tests/src/shade/app_rig.h"
#include "tests/src/shade/dev_log_child.h"

namespace trovik {
namespace {

using testing::AppRig;
using testing::ask_of;
using testing::layout_screen;
using testing::make_agent;
using testing::yes_no_screen;

const std::string kApi = "w2:p1";
const std::string kWeb = "w1:p1";

// A connected herd: API blocked on "Deploy to staging?", WEB blocked on the layout question.
class AnswerCommands : public ::testing::Test {
 protected:
  // connect gives the rig a channel, so sent() can see outgoing requests. Tests that skip it check
  // only the notes.
  void SetUp() override {
    rig.connect();
    rig.add(make_agent(kApi, "api", AgentStatus::blocked, yes_no_screen()));
    rig.add(make_agent(kWeb, "web", AgentStatus::blocked, layout_screen()));
  }
  // Pending answers keep acceptance order. Undo without a pane takes from the end, and a
  // replacement goes to the end.
  std::vector<PendingAnswer>& pending() { return rig.app.answers.pending; }

  AppRig rig;
  // The question text drawn from the yes/no screen. A pending answer carries it and must still
  // match it when sent.
  const std::string ask = ask_of(yes_no_screen());
};

// Answered at 10.0, the answer falls due at 12.0, two seconds later, while the notice stays until
// 16.0. The undo at 11.0 comes in time, so the send at 13.0 finds nothing.
TEST_F(AnswerCommands, ADigitWaitsTwoSecondsAndEscTakesItBack) {
  answer_agent(rig.app, kApi, "2", std::nullopt, 10.0);
  EXPECT_EQ(rig.notice(), "API \u2190 2 \u00b7 No in 2s \u00b7 esc to undo");
  ASSERT_EQ(pending().size(), 1u);
  // The members are the pane, the key, the option label the key chose, the ask, and the due time.
  EXPECT_EQ(pending()[0], (PendingAnswer{kApi, "2", "No", ask, 12.0}));
  EXPECT_DOUBLE_EQ(rig.app.notes.until, 16.0);
  EXPECT_TRUE(rig.sent().empty());

  undo_answer(rig.app, std::nullopt, 11.0);
  EXPECT_EQ(rig.notice(), "API \u2190 2 \u00b7 No undone, nothing sent");
  EXPECT_TRUE(pending().empty());
  EXPECT_FALSE(rig.app.notes.phone);  // only an undo for a named pane speaks to phones
  send_due_answers(rig.app, 13.0);
  EXPECT_TRUE(rig.sent().empty());
}

// "enter" picks no option, so the notice leaves out the "· option" part and the option stays
// empty.
TEST_F(AnswerCommands, AKeyWithoutAChoiceIsShownAlone) {
  answer_agent(rig.app, kApi, "enter", std::nullopt, 0);
  EXPECT_EQ(rig.notice(), "API \u2190 enter in 2s \u00b7 esc to undo");
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_EQ(pending()[0].option, "");
}

// API's "1" is dropped and its "2" appended, giving the order WEB then API. Both are due at 5.0,
// and neither send may carry "1".
TEST_F(AnswerCommands, ANewerAnswerForThePaneReplacesTheOlder) {
  answer_agent(rig.app, kApi, "1", std::nullopt, 0.0);
  answer_agent(rig.app, kWeb, "3", std::nullopt, 0.5);
  answer_agent(rig.app, kApi, "2", std::nullopt, 1.0);
  ASSERT_EQ(pending().size(), 2u);
  EXPECT_EQ(pending()[0].pane, kWeb);
  EXPECT_EQ(pending()[1].key, "2");
  send_due_answers(rig.app, 5.0);
  const auto sent = rig.sent();
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& r : sent) {
    const auto* keys = std::get_if<TavroRequest::SendKeys>(&r.value);
    ASSERT_NE(keys, nullptr);
    EXPECT_NE(keys->keys, std::vector<std::string>{"1"});
  }
}

TEST_F(AnswerCommands, EscTakesBackTheNewestFirst) {
  answer_agent(rig.app, kApi, "1", std::nullopt, 0.0);
  answer_agent(rig.app, kWeb, "2", std::nullopt, 0.1);
  undo_answer(rig.app, std::nullopt, 0.2);
  EXPECT_EQ(rig.notice(), "WEB \u2190 2 \u00b7 One table undone, nothing sent");
  ASSERT_EQ(pending().size(), 1u);
  undo_answer(rig.app, std::nullopt, 0.3);
  EXPECT_EQ(rig.notice(), "API \u2190 1 \u00b7 Yes undone, nothing sent");
  EXPECT_TRUE(pending().empty());
  // Nothing left: nothing happens.
  undo_answer(rig.app, std::nullopt, 0.4);
  // With nothing pending, the undo leaves the previous notice untouched.
  EXPECT_EQ(rig.notice(), "API \u2190 1 \u00b7 Yes undone, nothing sent");
}

// A seen ask that is equal or absent is accepted. A differing one is refused, as are any status
// but blocked and a screen never read. None of these send anything at answer time.
TEST_F(AnswerCommands, RefusalsLeaveNothingPending) {
  struct Case {
    const char* what;
    AgentStatus status;
    std::vector<std::string> screen;
    std::optional<std::string> seen;
    std::string note;  // empty: accepted
  };
  const std::string layout_ask = ask_of(layout_screen());
  const Case cases[] = {
      {"seen ask equal", AgentStatus::blocked, yes_no_screen(), ask, ""},
      {"no seen ask", AgentStatus::blocked, yes_no_screen(), std::nullopt, ""},
      {"seen ask differs", AgentStatus::blocked, yes_no_screen(), layout_ask,
       "API \u2190 1 not sent: the question changed since you were shown it"},
      {"working with a stale question", AgentStatus::working, yes_no_screen(), std::nullopt,
       "API \u2190 1 not sent: it is not waiting for an answer"},
      {"done", AgentStatus::done, yes_no_screen(), ask, "API \u2190 1 not sent: it is not waiting for an answer"},
      {"screen never read", AgentStatus::blocked, {}, std::nullopt,
       "API \u2190 1 not sent: its screen has not been read yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig for each case, so no pending answer carries over.
    AppRig r;
    r.connect();
    r.add(make_agent(kApi, "api", c.status, c.screen));
    answer_agent(r.app, kApi, "1", c.seen, 0);
    if (c.note.empty()) {
      EXPECT_EQ(r.app.answers.pending.size(), 1u);
    } else {
      EXPECT_EQ(r.notice(), c.note);
      EXPECT_TRUE(r.app.answers.pending.empty());
    }
    EXPECT_TRUE(r.sent().empty());
  }
}

TEST_F(AnswerCommands, AnUnknownPaneIsDroppedWithoutANote) {
  answer_agent(rig.app, "w9:p9", "1", std::nullopt, 0);
  EXPECT_FALSE(rig.app.herd.notice);
  EXPECT_TRUE(pending().empty());
}

// Arrows skip the two-second wait. They go out at once with the ask, mark the agent seen, and show
// no option. Seen is cleared on each pass to show the answer sets it again.
TEST_F(AnswerCommands, ArrowsGoOutAtOnce) {
  for (const char* key : {"up", "down"}) {
    rig.agent(kApi).seen = false;
    answer_agent(rig.app, kApi, key, ask, 0);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(rig.notice(), std::string("API \u2190 ") + key);
    EXPECT_TRUE(rig.agent(kApi).seen);
    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto& keys = std::get<TavroRequest::SendKeys>(sent[0].value);
    EXPECT_EQ(keys.pane, kApi);
    EXPECT_EQ(keys.keys, std::vector<std::string>{key});
    EXPECT_EQ(keys.ask, ask);
  }
  // The same three tests come first.
  rig.agent(kApi).status = AgentStatus::working;
  answer_agent(rig.app, kApi, "up", std::nullopt, 0);
  EXPECT_EQ(rig.notice(), "API \u2190 up not sent: it is not waiting for an answer");
  EXPECT_TRUE(rig.sent().empty());
}

// In the demo herd, kApi's pane is labelled CODEX. An arrow only notes and marks it seen. A sent
// digit moves the agent to working and records one demo event.
TEST(DemoAnswers, ArrowsChangeNothingButNoteAndSeeKeysStartWork) {
  AppRig rig;
  rig.use_demo_herd();
  answer_agent(rig.app, kApi, "down", std::nullopt, 1.0);
  EXPECT_EQ(rig.agent(kApi).status, AgentStatus::blocked);
  EXPECT_TRUE(rig.agent(kApi).seen);
  EXPECT_EQ(rig.notice(), "CODEX \u2190 down");
  EXPECT_TRUE(rig.app.feed.demo()->events.empty());

  answer_agent(rig.app, kApi, "1", std::nullopt, 1.0);
  send_due_answers(rig.app, 3.0);
  EXPECT_EQ(rig.agent(kApi).status, AgentStatus::working);
  EXPECT_TRUE(rig.agent(kApi).seen);
  EXPECT_EQ(rig.notice(), "CODEX \u2190 1 \u00b7 Yes");
  EXPECT_EQ(rig.app.feed.demo()->events.size(), 1u);
}

TEST_F(AnswerCommands, UndoByPaneAfterTheAnswerWentOut) {
  answer_agent(rig.app, kApi, "1", std::nullopt, 0);
  send_due_answers(rig.app, 2.0);
  EXPECT_EQ(rig.sent().size(), 1u);
  // Nothing is pending for API, so the undo reports the answer already sent. The first phone note
  // gets id 1 and lasts 8 seconds, until 2.5 + 8 = 10.5.
  undo_answer(rig.app, kApi, 2.5);
  EXPECT_EQ(rig.notice(), "API: nothing to undo, the answer was already sent");
  ASSERT_TRUE(rig.app.notes.phone);
  EXPECT_EQ(rig.app.notes.phone->text, "API: too late, already answered");
  EXPECT_EQ(rig.app.notes.phone->id, 1u);
  EXPECT_DOUBLE_EQ(rig.app.notes.phone->until, 10.5);
}

TEST_F(AnswerCommands, UndoByPaneInTimeTellsPhones) {
  answer_agent(rig.app, kApi, "2", std::nullopt, 0);
  undo_answer(rig.app, kApi, 1.0);
  EXPECT_EQ(rig.notice(), "API \u2190 2 \u00b7 No undone, nothing sent");
  EXPECT_EQ(rig.phone_text(), "API \u2190 2 \u00b7 No taken back, nothing sent");
  EXPECT_TRUE(pending().empty());
}

// WEB never had an answer, so each undo yields a "too late" phone note. Ids go 1, 2, 3 even though
// each earlier note has expired by the next call.
TEST_F(AnswerCommands, PhoneNoteIdsKeepCountingAfterExpiry) {
  for (std::uint64_t id = 1; id <= 3; ++id) {
    const double now = static_cast<double>(id) * 100;  // each earlier note long expired
    undo_answer(rig.app, kWeb, now);
    ASSERT_TRUE(rig.app.notes.phone);
    EXPECT_EQ(rig.app.notes.phone->id, id);
    EXPECT_DOUBLE_EQ(rig.app.notes.phone->until, now + 8.0);
  }
}

TEST_F(AnswerCommands, AnUndoForAnUnknownPaneHasAnEmptyLabel) {
  // No agent has this pane, so the label is empty and both texts begin with the colon.
  undo_answer(rig.app, std::string("w9:p9"), 0);
  EXPECT_EQ(rig.notice(), ": nothing to undo, the answer was already sent");
  EXPECT_EQ(rig.phone_text(), ": too late, already answered");
}

// With the panel open, the remembered front is selected, or otherwise the agent "a". With it
// closed, only a front that still exists and is blocked is selected.
TEST(SelectedPane, FollowsThePanelAndTheRememberedFront) {
  struct Case {
    const char* what;
    bool expanded;
    std::optional<std::string> front;
    AgentStatus front_status;
    std::optional<std::string> selected;
  };
  const Case cases[] = {
      {"open: the front agent", true, std::nullopt, AgentStatus::idle, "a"},
      {"open: the picked front", true, "b", AgentStatus::idle, "b"},
      {"closed without a front", false, std::nullopt, AgentStatus::blocked, std::nullopt},
      {"closed with a blocked front", false, "b", AgentStatus::blocked, "b"},
      {"closed with a front no longer blocked", false, "b", AgentStatus::working, std::nullopt},
      {"closed with a front that is gone", false, "zz", AgentStatus::blocked, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppRig rig;
    rig.add(make_agent("a", "a", AgentStatus::blocked, yes_no_screen(), 1));
    rig.add(make_agent("b", "b", c.front_status, yes_no_screen(), 2));
    rig.app.view.expanded = c.expanded;
    rig.app.herd.front = c.front;
    EXPECT_EQ(selected_pane_id(rig.app), c.selected);
  }
}

class DueAnswers : public AnswerCommands {};

TEST_F(DueAnswers, SentWhenDueWithTheAskTheyWereMadeFor) {
  answer_agent(rig.app, kApi, "1", std::nullopt, 10.0);
  // At 11.99 the answer is not yet due. At exactly 12.0 it is, so the due time is inclusive.
  send_due_answers(rig.app, 11.99);
  EXPECT_EQ(pending().size(), 1u);
  EXPECT_TRUE(rig.sent().empty());
  send_due_answers(rig.app, 12.0);
  EXPECT_TRUE(pending().empty());
  const auto sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  const auto& keys = std::get<TavroRequest::SendKeys>(sent[0].value);
  EXPECT_EQ(keys.pane, kApi);
  EXPECT_EQ(keys.keys, std::vector<std::string>{"1"});
  EXPECT_EQ(keys.ask, ask);
  EXPECT_EQ(rig.notice(), "API \u2190 1 \u00b7 Yes");
  EXPECT_TRUE(rig.agent(kApi).seen);
}

// Due answers are checked again. A status change and a changed question each give their own
// refusal note, and nothing is sent.
TEST_F(DueAnswers, CheckedAgainWhenDue) {
  struct Case {
    const char* what;
    void (*change)(Agent&);
    std::string note;
  };
  const Case cases[] = {
      {"no longer blocked", [](Agent& a) { a.status = AgentStatus::working; },
       "API \u2190 1 not sent: it is no longer waiting for an answer"},
      {"another question", [](Agent& a) { a.screen = layout_screen(); },
       "API \u2190 1 not sent: the question on its screen changed, look again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppRig r;
    r.connect();
    r.add(make_agent(kApi, "api", AgentStatus::blocked, yes_no_screen()));
    answer_agent(r.app, kApi, "1", std::nullopt, 0);
    c.change(r.agent(kApi));
    send_due_answers(r.app, 2.0);
    EXPECT_EQ(r.notice(), c.note);
    EXPECT_TRUE(r.app.answers.pending.empty());
    EXPECT_TRUE(r.sent().empty());
  }
}

TEST_F(DueAnswers, AnAnswerForAVanishedAgentIsDroppedSilently) {
  answer_agent(rig.app, kApi, "1", std::nullopt, 0);
  // The notice is cleared first, so the check below shows that sending a vanished agent's answer
  // adds none.
  rig.app.herd.notice.reset();
  remove_agent(rig.app.herd, kApi);
  send_due_answers(rig.app, 2.0);
  EXPECT_TRUE(pending().empty());
  EXPECT_FALSE(rig.app.herd.notice);
  EXPECT_TRUE(rig.sent().empty());
}

TEST_F(DueAnswers, SentWithoutAChannelIsStillNoted) {
  AppRig r;
  r.add(make_agent(kApi, "api", AgentStatus::blocked, yes_no_screen()));
  answer_agent(r.app, kApi, "2", std::nullopt, 0);
  send_due_answers(r.app, 2.0);
  EXPECT_EQ(r.notice(), "API \u2190 2 \u00b7 No");
}

// An answer refused when it fell due was never sent: an undo for its pane says
// so, to the bar and to phones, until a new answer for the pane is accepted.
TEST_F(DueAnswers, UndoAfterARefusalSaysNothingWasSent) {
  // The screen changes before the answer is due, so it is refused and API enters answers.unsent.
  answer_agent(rig.app, kApi, "1", std::nullopt, 0);
  rig.agent(kApi).screen = layout_screen();
  send_due_answers(rig.app, 2.0);
  ASSERT_TRUE(rig.sent().empty());

  undo_answer(rig.app, kApi, 3.0);
  EXPECT_EQ(rig.notice(), "API: nothing to undo, the answer was not sent");
  EXPECT_EQ(rig.phone_text(), "API: not sent");
  // Another pane's undo is unaffected.
  undo_answer(rig.app, kWeb, 3.5);
  EXPECT_EQ(rig.notice(), "WEB: nothing to undo, the answer was already sent");

  // A new answer for the pane, sent this time: the truth is "already sent" again.
  answer_agent(rig.app, kApi, "2", std::nullopt, 4.0);
  send_due_answers(rig.app, 6.0);
  EXPECT_EQ(rig.sent().size(), 1u);
  undo_answer(rig.app, kApi, 7.0);
  EXPECT_EQ(rig.notice(), "API: nothing to undo, the answer was already sent");
  EXPECT_EQ(rig.phone_text(), "API: too late, already answered");
}

TEST_F(DueAnswers, TheRefusalMemoryStaysSmall) {
  answer_agent(rig.app, kApi, "1", std::nullopt, 0);
  answer_agent(rig.app, kWeb, "1", std::nullopt, 0);
  rig.agent(kApi).status = AgentStatus::working;
  rig.agent(kWeb).status = AgentStatus::working;
  send_due_answers(rig.app, 2.0);
  EXPECT_EQ(rig.app.answers.unsent.size(), 2u);
  // Accepting a new answer forgets the refusal; so does the pane leaving.
  rig.agent(kApi).status = AgentStatus::blocked;
  answer_agent(rig.app, kApi, "2", std::nullopt, 3.0);
  // The API answer at 3.0 is pending until 5.0, yet its refusal is already gone. Only WEB remains.
  EXPECT_EQ(rig.app.answers.unsent, std::vector<std::string>{kWeb});
  remove_agent(rig.app.herd, kWeb);
  // WEB's entry is removed by this send pass after the pane leaves, not by remove_agent itself.
  send_due_answers(rig.app, 3.1);
  EXPECT_TRUE(rig.app.answers.unsent.empty());
}

TEST(AnswerLog, AnswerAndPressEventsCarryTheirMembers) {
  testing::expect_with_dev_log([](const std::filesystem::path&) {
    AppRig rig;
    rig.add(make_agent(kApi, "api", AgentStatus::blocked, yes_no_screen()));
    answer_agent(rig.app, kApi, "1", std::nullopt, 0);
    answer_agent(rig.app, "w9:p9", "2", std::string("abc"), 0);
    send_due_answers(rig.app, 2.0);
    const auto events = testing::logged_events();
    // Logged events run answer, note, answer and more. The second answer, for an unknown pane,
    // logs known false with its seen ask. The press logged at send carries the option label and
    // the ask.
    if (events.size() < 4) return false;
    const Json& first = events[0];
    const Json& second = events[2];  // after the "note" of the first answer
    const Json press = testing::logged("press");
    return first["ev"] == "answer" && first["pane"] == kApi && first["key"] == "1" && first["seen"].is_null() &&
           first["known"] == true && second["ev"] == "answer" && second["seen"] == "abc" &&
           second["known"] == false && press["pane"] == kApi && press["key"] == "1" && press["option"] == "Yes" &&
           press["ask"] == ask_of(yes_no_screen());
  });
}

}  // namespace
}  // namespace trovik
