/*
 * Tests the sizing rules of the panel window: how tall a card and the whole panel are, which
 * window commands fit_window sends as that height changes, how zoom keys step the zoom, and how
 * build_card_rows turns a Herd into ordered card rows. The helpers row, sections and count_of
 * build a CardRow, decode a letter code into PanelSections, and count the commands of one type.
 * fit_window keeps state in a WindowFit between calls, so the order of calls within each test
 * matters.
 */
#include "src/shade/ui/window_size.h"

#include <gtest/gtest.h>

#include <string_view>
#include <variant>

#include "core/herd/herd_ops.h"

namespace trovik {
namespace {

TurnList some_turns() { return make_turn_list({{"hello", TurnRole::user}, {"done it", TurnRole::assistant}}); }

CardRow row(AgentStatus status, bool open, bool with_turns, bool tall = false) {
  CardRow r;
  r.pane = "w1:p1";
  r.status = status;
  r.open = open;
  r.tall = tall;
  r.turns = with_turns ? some_turns() : make_turn_list();
  return r;
}

TEST(CardHeight, ClosedOpenTallAndTheScreenArea) {
  struct Case {
    CardRow row;
    float height;
  };
  // A closed card is 26 high; opening it adds 154, or 444 when tall, plus 28; a blocked card with
  // turns adds 84 more, while one without turns does not.
  const Case cases[] = {
      {row(AgentStatus::working, false, true), 26},
      {row(AgentStatus::working, true, true), 26 + 154 + 28},
      {row(AgentStatus::working, true, true, true), 26 + 444 + 28},
      {row(AgentStatus::blocked, true, true), 26 + 154 + 84 + 28},
      {row(AgentStatus::blocked, true, true, true), 26 + 444 + 84 + 28},
      {row(AgentStatus::blocked, true, false), 26 + 154 + 28},  // the screen takes the main area
      {row(AgentStatus::idle, true, false, true), 26 + 444 + 28},
  };
  for (const Case& c : cases) EXPECT_EQ(card_height(c.row), c.height);
}

// Sections from a short code: e expanded, s setup, p show_phone, l show_link_form,
// r phone or link running, n show_new_agent.
PanelSections sections(std::string_view code, std::optional<float> needed = std::nullopt) {
  PanelSections s;
  s.expanded = code.find('e') != std::string_view::npos;
  s.setup = code.find('s') != std::string_view::npos;
  s.show_phone = code.find('p') != std::string_view::npos;
  s.show_link_form = code.find('l') != std::string_view::npos;
  s.phone_or_link = code.find('r') != std::string_view::npos;
  s.show_new_agent = code.find('n') != std::string_view::npos;
  s.needed_height = needed;
  return s;
}

TEST(PanelHeight, TheWindowEdgeCases) {
  const std::vector<CardRow> none;
  const std::vector<CardRow> blocked{row(AgentStatus::blocked, true, true)};
  const std::vector<CardRow> blocked_bare{row(AgentStatus::blocked, true, false)};
  const std::vector<CardRow> two{row(AgentStatus::blocked, true, true), row(AgentStatus::idle, false, true)};
  struct Case {
    PanelSections sections;
    const std::vector<CardRow>* rows;
    float height;
  };
  // A panel that isn't expanded stays 30 whatever its rows or the new-agent form. With set-up
  // help, the rows add nothing here (156 for both). The closed idle card in two adds its 26 to
  // 344. needed_height only raises the height, so 400 wins and 100 leaves 344.
  const Case cases[] = {
      {sections(""), &blocked, 30},
      {sections("e"), &none, 78},
      {sections("es"), &none, 156},
      {sections("es"), &two, 156},
      {sections("espl"), &none, 212},
      {sections("esplr"), &none, 352},
      {sections("ep"), &none, 78},  // nothing to show: no height
      {sections("e"), &blocked, 344},
      {sections("e"), &blocked_bare, 260},
      {sections("e"), &two, 344 + 26},
      {sections("en"), &none, 138},
      {sections("n"), &none, 30},
      {sections("e", 400.0f), &blocked, 400},  // a pop-up reaching y = 400
      {sections("e", 100.0f), &blocked, 344},
  };
  // The index names the failing case, as the cases carry no description.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(panel_height(cases[i].sections, *cases[i].rows), cases[i].height) << "case " << i;
  }
}

template <class C>
int count_of(const std::vector<WindowCommand>& commands) {
  int n = 0;
  for (const auto& c : commands) n += std::holds_alternative<C>(c) ? 1 : 0;
  return n;
}

TEST(FitWindow, SendsMinMaxAndInnerSizeOnlyPastHalfAPoint) {
  WindowFit fit;
  // A fresh WindowFit has window_size (0, 0), so any height differs by more than half a point, and
  // the min, max and inner size are sent in that order.
  std::vector<WindowCommand> first = fit_window(fit, 30, ImVec2(100, 100));
  ASSERT_EQ(first.size(), 3u);  // (0, 0) forces the first resize
  EXPECT_TRUE(std::holds_alternative<SetMinInnerSize>(first[0]));
  EXPECT_TRUE(std::holds_alternative<SetMaxInnerSize>(first[1]));
  EXPECT_TRUE(std::holds_alternative<SetInnerSize>(first[2]));
  EXPECT_EQ(std::get<SetInnerSize>(first[2]).size.y, 30);
  EXPECT_TRUE(fit_window(fit, 30, ImVec2(100, 100)).empty());  // an idle frame sends nothing

  fit.window_size = {680, 300};
  // 300.4 is 0.4 from 300, within half a point, so nothing is sent; 300.6 is 0.6 away, so it sends
  // all three commands and becomes the new size.
  EXPECT_TRUE(fit_window(fit, 300.4f, std::nullopt).empty());
  const auto moved = fit_window(fit, 300.6f, std::nullopt);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_FLOAT_EQ(fit.window_size.y, 300.6f);
}

TEST(FitWindow, KeepsThePositionAcrossUnfoldAndFold) {
  struct Case {
    const char* what;
    ImVec2 at_fold;  // the outer position when folding
    bool restored;
  };
  const Case cases[] = {
      {"pushed up by the system near the screen's bottom", {100, 400}, true},
      {"moved 100 points to the right", {200, 600}, false},
      {"moved right and up", {200, 400}, false},
      {"not moved", {100, 600}, false},
      {"pushed up by only 0.4", {100, 599.6f}, false},
  };
  // Each case folds at 30, unfolds to 344 at (100, 600), which saves that position, and grows to
  // 400 before folding at the case's position. Only the first case, with x unchanged and y 200
  // higher, gets a SetOuterPosition back to y 600; any x move, or a rise of only 0.4, gets none.
  for (const Case& c : cases) {
    WindowFit fit;
    (void)fit_window(fit, 30, ImVec2(100, 600));
    (void)fit_window(fit, 344, ImVec2(100, 600));  // unfolds: the position is kept
    ASSERT_TRUE(fit.saved_position) << c.what;
    (void)fit_window(fit, 400, c.at_fold);  // growing while open keeps the first
    EXPECT_EQ(fit.saved_position->y, 600) << c.what;
    const auto commands = fit_window(fit, 30, c.at_fold);
    EXPECT_EQ(count_of<SetOuterPosition>(commands), c.restored ? 1 : 0) << c.what;
    if (c.restored) {
      EXPECT_EQ(std::get<SetOuterPosition>(commands.back()).pos.y, 600) << c.what;
    }
    EXPECT_FALSE(fit.saved_position) << c.what;  // emptied on every fold
  }
}

TEST(FitWindow, UnknownPositionsMoveNothing) {
  // With no outer position known, the unfold saves nothing, so the later fold has nothing to
  // restore.
  WindowFit fit;
  (void)fit_window(fit, 30, std::nullopt);
  (void)fit_window(fit, 200, std::nullopt);
  EXPECT_FALSE(fit.saved_position);
  EXPECT_EQ(count_of<SetOuterPosition>(fit_window(fit, 30, ImVec2(0, 0))), 0);
}

ZoomKeys keys(bool plus, bool minus, bool zero) {
  ZoomKeys k;
  k.plus = plus;
  k.minus = minus;
  k.zero = zero;
  return k;
}

TEST(ZoomKeys, StepsClampsAndNum0Wins) {
  struct Case {
    float zoom;
    ZoomKeys keys;
    std::optional<float> result;
  };
  // Keys step the zoom by 0.125 within 0.75 to 3.0: 2.95 + 0.125 = 3.075 is clamped to 3.0, and a
  // step past either bound returns nothing. Zero resets to 1.0 and wins over plus; at 1.0, or
  // within 0.01 of it, zero returns nothing too.
  const Case cases[] = {
      {1.0f, keys(true, false, false), 1.125f},
      {1.0f, keys(false, true, false), 0.875f},
      {2.0f, keys(true, false, true), 1.0f},
      {3.0f, keys(true, false, false), std::nullopt},  // at the top: nothing changes, nothing is saved
      {0.75f, keys(false, true, false), std::nullopt},
      {2.95f, keys(true, false, false), 3.0f},
      {1.0f, keys(false, false, true), std::nullopt},
      {1.005f, keys(false, false, true), std::nullopt},  // within 0.01
      {1.0f, keys(false, false, false), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(zoom_after_keys(c.zoom, c.keys), c.result) << c.zoom;
  EXPECT_FLOAT_EQ(gui_zoom_factor(1.25f), 1.0f);
}

TEST(CardRows, BuiltInAttentionOrderWithPendingAndTall) {
  Herd herd;
  herd.state = TavroState::up("1.0");
  herd.workspaces["ws1"] = Workspace{"api", 1};
  Agent working;
  working.pane_id = "w1:p1";
  working.workspace_id = "ws1";
  working.name = "build";
  working.cwd = "/src/api/";
  working.summary = "compiling";
  working.status = AgentStatus::working;
  working.since = 5;
  Agent blocked;
  blocked.pane_id = "w1:p2";
  blocked.workspace_id = "nope";
  blocked.agent = "claude";
  blocked.status = AgentStatus::blocked;
  blocked.screen = {"Do it?", "\u276f 1. Yes", "  2. No"};
  blocked.since = 9;
  Agent done;
  done.pane_id = "w1:p3";
  done.summary = "old summary";
  done.status = AgentStatus::done;
  done.seen = true;
  done.turns = make_turn_list({{"finished the job", TurnRole::assistant}});
  herd.agents = {working, blocked, done};
  const std::vector<PendingAnswer> pending{{"w1:p2", "1", "Yes", "abc", 11.5}};

  // The rows come out blocked first, then done, then working. The pane passed third, w1:p1, is the
  // one marked tall; its label is the upper-cased name, and its folder is the last part of a cwd
  // ending in a slash.
  const std::vector<CardRow> rows = build_card_rows(herd, pending, std::string("w1:p1"), 10.0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].pane, "w1:p2");
  EXPECT_EQ(rows[0].label, "CLAUDE");
  EXPECT_EQ(rows[0].workspace, "");  // not in the map
  EXPECT_TRUE(rows[0].needs && rows[0].open && rows[0].front);
  // The choices are read from the numbered screen lines.
  EXPECT_EQ(rows[0].choices, (std::vector<Choice>{{"1", "Yes"}, {"2", "No"}}));
  ASSERT_TRUE(rows[0].pending);
  // The pending answer's left is its time minus now: 11.5 − 10 = 1.5.
  EXPECT_EQ(*rows[0].pending, (RowPending{"1", "Yes", 1.5}));

  EXPECT_EQ(rows[1].pane, "w1:p3");
  EXPECT_EQ(rows[1].text, "finished the job");  // a done agent shows its last words
  EXPECT_FALSE(rows[1].open);
  EXPECT_EQ(rows[1].turns.get(), herd.agents[2].turns.get());  // shared, not copied

  EXPECT_EQ(rows[2].pane, "w1:p1");
  EXPECT_EQ(rows[2].label, "BUILD");
  EXPECT_EQ(rows[2].folder, "api");
  EXPECT_EQ(rows[2].workspace, "api");
  EXPECT_EQ(rows[2].text, "compiling");
  EXPECT_TRUE(rows[2].choices.empty());
  EXPECT_TRUE(rows[2].tall);
  EXPECT_FALSE(rows[2].open);

  const std::vector<PendingAnswer> overdue{{"w1:p2", "2", "", "abc", 9.0}};
  // 9.0 − 10 = −1 is held at 0.
  EXPECT_EQ(build_card_rows(herd, overdue, std::nullopt, 10.0)[0].pending->left, 0.0);  // never below 0
}

}  // namespace
}  // namespace trovik
