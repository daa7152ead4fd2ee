/*
 * Checks the herd's text helpers against exact expected strings: status words, labels, folders,
 * agent descriptions, the status line, cached herd texts, tallies, connection labels, the
 * last-answer text and the turn budget. Agents come from make_agent and each case then sets the
 * fields it needs. The parameterized Describe suite checks describe_agent and latest_text together
 * on one agent. The HerdTexts tests refresh a cache once, change the herd through a herd_ops call,
 * refresh the same cache again, and require it to match what status_line and attention_order
 * compute afresh.
 */
#include "core/herd/texts.h"
#include "core/herd/attention.h"
#include "core/herd/herd_ops.h"
#include "tests/core/herd/screen_testing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace trovik {
namespace {

using testing::kDemoBlocked;

using std::nullopt;
using OptText = std::optional<std::string>;

// Sets only pane id, status and name; every other field keeps Agent's defaults, so callers set
// cwd, screen, turns or summary afterwards.
Agent make_agent(std::string pane_id, AgentStatus status, OptText name = nullopt) {
  Agent a;
  a.pane_id = std::move(pane_id);
  a.status = status;
  a.name = std::move(name);
  return a;
}

// Turn's initializer takes the text first and the role second, the reverse of this helper's
// parameters.
Turn turn(TurnRole role, std::string text) { return Turn{std::move(text), role}; }

TEST(StatusWord, OnePerStatus) {
  EXPECT_EQ(status_word(AgentStatus::blocked), "needs you");
  EXPECT_EQ(status_word(AgentStatus::done), "done");
  EXPECT_EQ(status_word(AgentStatus::working), "working");
  EXPECT_EQ(status_word(AgentStatus::idle), "idle");
  EXPECT_EQ(status_word(AgentStatus::unknown), "unknown");
}

// The cases show a fallback order of name, agent kind, display name, then pane id, upper-cased
// with full Unicode rules ("straße" becomes "STRASSE", and an invalid UTF-8 byte becomes the
// replacement character). An empty name still counts as present, so it gives an empty label
// instead of falling through to the kind.
TEST(AgentLabel, FirstPresentNameUpperCased) {
  struct Case {
    OptText name, kind, display;
    std::string label;
  };
  for (const Case& c : {Case{"claude", "codex", "Claude Code", "CLAUDE"}, Case{nullopt, "codex", "Codex", "CODEX"},
                        Case{nullopt, nullopt, "Hermes Agent", "HERMES AGENT"}, Case{nullopt, nullopt, nullopt, "W2:P1"},
                        Case{"", "codex", nullopt, ""}, Case{"straße", nullopt, nullopt, "STRASSE"},
                        Case{"ñandú", nullopt, nullopt, "ÑANDÚ"}, Case{"a\xff", nullopt, nullopt, "A\uFFFD"}}) {
    Agent a = make_agent("w2:p1", AgentStatus::idle, c.name);
    a.agent = c.kind;
    a.display_agent = c.display;
    EXPECT_EQ(agent_label(a), c.label);
  }
}

// Trailing slashes are dropped before the last part is taken ("/a//" gives "a"). A path of only
// slashes, or no path at all, gives "". Backslashes are not separators, so a Windows path comes
// back whole.
TEST(AgentFolder, LastSlashSeparatedPart) {
  struct Case {
    OptText cwd;
    std::string folder;
  };
  for (const Case& c : {Case{nullopt, ""}, Case{"~/shop/api", "api"}, Case{"~/shop/api/", "api"},
                        Case{"/a//", "a"}, Case{"/", ""}, Case{"//", ""}, Case{"api", "api"},
                        Case{"C:\\work\\api", "C:\\work\\api"}, Case{"", ""}}) {
    Agent a = make_agent("p", AgentStatus::idle);
    a.cwd = c.cwd;
    EXPECT_EQ(agent_folder(a), c.folder) << c.cwd.value_or("(none)");
  }
}

// One row of the Describe suite: name labels the generated test, description is the expected
// describe_agent result and latest the expected latest_text result.
struct DescribeCase {
  std::string_view name;
  AgentStatus status;
  std::vector<std::string> screen;
  std::vector<Turn> turns;
  OptText summary;
  std::string description;
  OptText latest;
};

// Lets gtest print only the row's name when a case fails, instead of a byte dump of the struct.
void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.name; }

class Describe : public ::testing::TestWithParam<DescribeCase> {};

// Every agent here is named "codex", so every expected description starts with "CODEX" and the
// status word.
TEST_P(Describe, LabelStatusWordAndText) {
  const DescribeCase& c = GetParam();
  Agent a = make_agent("w2:p1", c.status, "codex");
  a.screen = c.screen;
  a.turns = make_turn_list(c.turns);
  a.summary = c.summary;
  EXPECT_EQ(describe_agent(a), c.description);
  EXPECT_EQ(latest_text(a), c.latest);
}

// The rows show that a blocked agent is described by the question on its screen, with each choice
// written as "number text" and the selection arrow and "(esc)" hint left out. Done and idle agents
// use the last assistant turn and fall back to the summary when it is blank. Working and unknown
// agents use only the summary. An empty question still adds its separator, which gives the double
// space. An empty summary leaves latest_text "" but adds nothing to the description.
INSTANTIATE_TEST_SUITE_P(
    Herd, Describe,
    ::testing::Values(
        DescribeCase{"BlockedDemoQuestion", AgentStatus::blocked, kDemoBlocked, {}, "add Stripe checkout",
                     "CODEX needs you · Do you want to proceed? · 1 Yes · 2 No, and tell Codex what to do differently",
                     "add Stripe checkout"},
        DescribeCase{"BlockedBlankScreen", AgentStatus::blocked, {}, {}, "sum", "CODEX needs you", "sum"},
        DescribeCase{"BlockedQuestionWithoutChoices", AgentStatus::blocked, {"Continue?  "}, {}, nullopt,
                     "CODEX needs you · Continue?", nullopt},
        DescribeCase{"BlockedEmptyQuestionWithChoices", AgentStatus::blocked, {"1. A", "2. B", "❯"}, {}, nullopt,
                     "CODEX needs you ·  · 1 A · 2 B", nullopt},
        DescribeCase{"DoneWithoutTurnsOrSummary", AgentStatus::done, {}, {}, nullopt, "CODEX done", nullopt},
        DescribeCase{"DoneSaysItsLastAnswer", AgentStatus::done, {},
                     {turn(TurnRole::assistant, "first"), turn(TurnRole::assistant, "Deployed.\n\nAll good."),
                      turn(TurnRole::tool, "shell · ls")},
                     "sum", "CODEX done · Deployed. All good.", "Deployed. All good."},
        DescribeCase{"DoneFallsBackToSummary", AgentStatus::done, {}, {turn(TurnRole::user, "go")}, "sum",
                     "CODEX done · sum", "sum"},
        DescribeCase{"IdleBlankAnswerFallsBackToSummary", AgentStatus::idle, {},
                     {turn(TurnRole::assistant, "earlier"), turn(TurnRole::assistant, " \n\t\n")}, "sum",
                     "CODEX idle · sum", "sum"},
        DescribeCase{"WorkingShowsSummaryNotTurns", AgentStatus::working, {"❯ 1. Yes"},
                     {turn(TurnRole::assistant, "said")}, "writing tests", "CODEX working · writing tests",
                     "writing tests"},
        DescribeCase{"UnknownWithoutSummary", AgentStatus::unknown, {}, {turn(TurnRole::assistant, "said")}, nullopt,
                     "CODEX unknown", nullopt},
        DescribeCase{"EmptySummaryIsNoText", AgentStatus::working, {}, {}, "", "CODEX working", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Parts are joined by a dot with three spaces on each side: the connection state when it is down,
// then the notice, then each agent's label and status word.
TEST(StatusLine, PartsInOrder) {
  Herd herd;
  herd.state = TavroState::down("not running");
  herd.notice = "CODEX ← 1";
  herd.agents = {make_agent("a", AgentStatus::working, "one"), make_agent("b", AgentStatus::idle, "two")};
  EXPECT_EQ(status_line(herd), "TAVRO DOWN · not running   ·   CODEX ← 1   ·   ONE working   ·   TWO idle");
}

// Six agents with since set to 0 through 5. Only four are described, ordered blocked, done, then
// working, and of the two working agents A2 (since 2) comes before A5 (since 5). The idle and
// unknown agents fall outside the first four.
TEST(StatusLine, DescribesTheFirstFourInAttentionOrder) {
  Herd herd;
  herd.state = TavroState::up("0.4.2");
  const AgentStatus statuses[] = {AgentStatus::unknown, AgentStatus::idle,    AgentStatus::working,
                                  AgentStatus::done,    AgentStatus::blocked, AgentStatus::working};
  for (int i = 0; i < 6; ++i) {
    herd.agents.push_back(make_agent("p" + std::to_string(i), statuses[i], "a" + std::to_string(i)));
    herd.agents.back().since = i;
  }
  EXPECT_EQ(status_line(herd), "A4 needs you   ·   A3 done   ·   A2 working   ·   A5 working");
}

// With no agents the closing text depends on the connection state. A down state is still prefixed,
// and a notice goes before the closing text.
TEST(StatusLine, EmptyHerdByConnectionState) {
  struct Case {
    TavroState state;
    OptText notice;
    std::string line;
  };
  for (const Case& c : {Case{TavroState::demo(), nullopt, "no agents"},
                        Case{TavroState::connecting(), nullopt, "looking for your herd…"},
                        Case{TavroState::up("1.0"), nullopt, "no agents in the herd · start one in a Tavro pane"},
                        Case{TavroState::up("1.0"), "hi", "hi   ·   no agents in the herd · start one in a Tavro pane"},
                        Case{TavroState::down("not installed"), nullopt, "TAVRO DOWN · not installed   ·   no agents"}}) {
    Herd herd;
    herd.state = c.state;
    herd.notice = c.notice;
    EXPECT_EQ(status_line(herd), c.line);
  }
}

// The bar keeps the herd's texts between frames; each change to the herd
// must reach them, a new screen first of all.
TEST(HerdTexts, FollowEveryChangeToTheHerd) {
  // The starting screen puts a two-choice question on the blocked agent, so the first refresh
  // already describes it.
  const std::string question = "  Do you want to proceed?\n  \u276f 1. Yes\n    2. No\n";
  struct Case {
    const char* name;
    void (*change)(Herd&);
    const char* line;
  };
  // Each case makes one change through herd_ops. Because both refreshes use the same HerdTexts, a
  // cache that missed the change would still show the starting line.
  const Case cases[] = {
      {"a new screen", [](Herd& h) {
         set_agent_screen(h, "w1:p1", "  Overwrite the lock file?\n  \u276f 1. Overwrite\n    2. Keep it\n", 8, 40);
       }, "ONE needs you · Overwrite the lock file? · 1 Overwrite · 2 Keep it   ·   TWO working"},
      {"a status event", [](Herd& h) { (void)set_agent_status(h, "w1:p2", "idle", 5.0); },
       "ONE needs you · Do you want to proceed? · 1 Yes · 2 No   ·   TWO idle"},
      {"the connection", [](Herd& h) { set_tavro_state(h, TavroState::down("gone")); },
       "TAVRO DOWN · gone   ·   ONE needs you · Do you want to proceed? · 1 Yes · 2 No   ·   TWO working"},
      {"a pane closed", [](Herd& h) { remove_agent(h, "w1:p1"); }, "TWO working"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Herd herd;
    herd.state = TavroState::up("1.0");
    herd.agents = {make_agent("w1:p1", AgentStatus::blocked, "one"), make_agent("w1:p2", AgentStatus::working, "two")};
    set_agent_screen(herd, "w1:p1", question, 7, 40);
    HerdTexts texts;
    refresh_herd_texts(texts, herd);
    EXPECT_EQ(texts.status_line, "ONE needs you · Do you want to proceed? · 1 Yes · 2 No   ·   TWO working");
    // order holds the herd's agent indices in attention order.
    EXPECT_EQ(texts.order, (std::vector<std::size_t>{0, 1}));
    c.change(herd);
    refresh_herd_texts(texts, herd);
    EXPECT_EQ(texts.status_line, c.line);
    // The cached line must match the hand-written one and also what status_line and
    // attention_order compute directly from the changed herd.
    EXPECT_EQ(texts.status_line, status_line(herd));
    EXPECT_EQ(texts.order, attention_order(herd));
  }
}

// The same screen read again is no change: what was derived stays.
TEST(HerdTexts, TheSameScreenAgainKeepsTheRevision) {
  Herd herd;
  herd.agents = {make_agent("w1:p1", AgentStatus::blocked, "one")};
  set_agent_screen(herd, "w1:p1", "  Go on?\n  \u276f 1. Yes\n", 3, 40);
  // set_agent_screen bumps the revision only when the screen really changes; identical text and
  // arguments leave it as it was.
  const std::uint64_t revision = herd.revision;
  set_agent_screen(herd, "w1:p1", "  Go on?\n  \u276f 1. Yes\n", 3, 40);
  EXPECT_EQ(herd.revision, revision);
  // The same text with a different numeric argument counts as a change and moves the revision.
  set_agent_screen(herd, "w1:p1", "  Go on?\n  \u276f 1. Yes\n", 4, 40);
  EXPECT_NE(herd.revision, revision);
  // A herd made afresh never shares a revision with one seen before.
  EXPECT_NE(Herd{}.revision, Herd{}.revision);
}

// Tally fields go in the order blocked, done, working, idle, unknown, as the expected texts show.
// Zero counts are skipped, "need" replaces "needs" for counts other than one, and an all-zero
// tally reads "no agents".
TEST(TallyText, NonZeroCountsInOrder) {
  struct Case {
    StatusTally tally;
    std::string text;
  };
  for (const Case& c : {Case{{1, 0, 2, 0, 0}, "1 needs you · 2 working"}, Case{{2, 1, 0, 0, 0}, "2 need you · 1 done"},
                        Case{{0, 0, 0, 0, 0}, "no agents"}, Case{{0, 0, 0, 3, 1}, "3 idle · 1 unknown"},
                        Case{{11, 2, 3, 4, 5}, "11 need you · 2 done · 3 working · 4 idle · 5 unknown"}}) {
    EXPECT_EQ(tally_text(c.tally), c.text);
  }
}

TEST(ConnectionLabel, OnePerState) {
  EXPECT_EQ(connection_label(TavroState::demo()), "DEMO HERD");
  EXPECT_EQ(connection_label(TavroState::connecting()), "tavro: connecting");
  EXPECT_EQ(connection_label(TavroState::up("0.4.2")), "tavro 0.4.2");
  EXPECT_EQ(connection_label(TavroState::down("not running")), "tavro down: not running");
}

// The last assistant turn is used even when tool turns follow it; if that turn is blank the result
// is nullopt, not an earlier answer. Runs of white space, including CR LF and the no-break space,
// collapse to one space and the ends are trimmed. Over 160 characters the text is cut to 160 and
// "…" is added, while exactly 160 is kept whole.
TEST(LastAssistantText, LastAnswerOnOneLine) {
  struct Case {
    std::string_view name;
    std::vector<Turn> turns;
    OptText text;
  };
  const std::string long_answer(200, 'x');
  const std::string exact(160, 'y');
  const std::vector<Case> cases{
      {"NoTurns", {}, nullopt},
      {"NoAssistant", {turn(TurnRole::user, "hi"), turn(TurnRole::tool, "Read · a")}, nullopt},
      {"LastIsBlank", {turn(TurnRole::assistant, "earlier"), turn(TurnRole::assistant, "\n  \n")}, nullopt},
      {"LinesJoined", {turn(TurnRole::assistant, "  a  \n\n b\r\n\u00a0c d ")}, "a b c d"},
      {"ToolAfterIgnored", {turn(TurnRole::assistant, "done"), turn(TurnRole::tool, "x")}, "done"},
      {"Cut", {turn(TurnRole::assistant, long_answer)}, std::string(160, 'x') + "…"},
      {"Exact", {turn(TurnRole::assistant, exact)}, exact},
  };
  for (const Case& c : cases) EXPECT_EQ(last_assistant_text(c.turns), c.text) << c.name;
}

// Reduces turns to their texts so the budget cases compare plain strings.
std::vector<std::string> texts_of(const std::vector<Turn>& turns) {
  std::vector<std::string> out;
  for (const Turn& t : turns) out.push_back(t.text);
  return out;
}

// The cut lengths depend on the budget: with 800 a 250-character turn keeps 100 characters plus
// "…", and with 12000 a 3500-character turn keeps 1500. Characters are counted, not bytes, since
// 300 two-byte "é" keep 100. Turns are taken from the newest back and taking stops at the first
// turn that would exceed the budget. With 250 the newest 150 fits, the next 150 makes 300, and the
// older 10 is never reached. A newest turn that is too big alone yields nothing, and a total equal
// to the budget fits.
TEST(TurnsWithinBudget, CutsLongTurnsAndStopsAtTheBudget) {
  struct Case {
    std::string_view name;
    std::vector<Turn> turns;
    std::size_t count, budget;
    std::vector<std::string> taken;
  };
  const std::string s10(10, 'a'), s150(150, 'b'), s250(250, 'c'), s3500(3500, 'd');
  std::string e300;
  for (int i = 0; i < 300; ++i) e300 += "é";
  std::string e100;
  for (int i = 0; i < 100; ++i) e100 += "é";
  const std::vector<Case> cases{
      {"CountZero", {turn(TurnRole::user, "x")}, 0, 800, {}},
      {"SmallBudgetCapIs200", {turn(TurnRole::user, s250)}, 30, 800, {std::string(100, 'c') + "…"}},
      {"CapIsAQuarterOfTheBudget", {turn(TurnRole::user, s3500)}, 30, 12000, {std::string(1500, 'd') + "…"}},
      {"CutCountsCharacters", {turn(TurnRole::user, e300)}, 30, 800, {e100 + "…"}},
      {"StopsAtFirstOverBudget",
       {turn(TurnRole::user, s10), turn(TurnRole::assistant, s150), turn(TurnRole::assistant, s150)}, 30, 250,
       {s150}},
      {"NewestAloneTooBig", {turn(TurnRole::user, s10), turn(TurnRole::assistant, s150)}, 30, 100, {}},
      {"ExactBudgetFits", {turn(TurnRole::user, s10), turn(TurnRole::user, s10)}, 30, 20, {s10, s10}},
      {"Empty", {}, 30, 800, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(texts_of(turns_within_budget(c.turns, c.count, c.budget)), c.taken) << c.name;
}

// With 50 turns and a count of 30, the newest thirty (indices 20 to 49) come back oldest first.
// Whole turns are compared, so roles must survive as well as texts.
TEST(TurnsWithinBudget, NewestCountOldestFirstWithRoles) {
  std::vector<Turn> turns;
  for (int i = 0; i < 50; ++i) turns.push_back(turn(i % 2 ? TurnRole::assistant : TurnRole::user, std::to_string(i)));
  const std::vector<Turn> taken = turns_within_budget(turns, 30, 12000);
  ASSERT_EQ(taken.size(), 30u);
  EXPECT_EQ(taken.front(), turns[20]);
  EXPECT_EQ(taken.back(), turns[49]);
}

}  // namespace
}  // namespace trovik
