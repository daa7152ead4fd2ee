// The bar, the cards and the panel drawn in a headless frame: colours read
// at positions worked out from the layout's numbers, and clicks turned into
// actions.

#include <gtest/gtest.h>

#include "core/herd/demo.h"
#include "core/herd/texts.h"
#include "src/shade/settings.h"
#include "src/shade/ui/bar.h"
#include "src/shade/ui/card.h"
#include "src/shade/ui/paint.h"
#include "src/shade/ui/panel.h"
#include "tests/src/shade_ui/panel_frame.h"
#include "tests/src/shade_ui/ui_test_support.h"

namespace trovik {
namespace {

using testing::DrawRig;
using testing::glyph_count;
using testing::Raster;

using testing::kClassic;
using testing::kClassicInks;

// Builds a herd that is up, with `agents` agents all of one status, numbered from 1: herd_of(3)
// gives panes "w1:p1", "w1:p2" and "w1:p3", named "agent1" to "agent3". Tests below refer to
// agents by these pane ids.
Herd herd_of(std::size_t agents, AgentStatus status = AgentStatus::idle) {
  Herd herd;
  herd.state = TavroState::up("0.9.1");
  for (std::size_t i = 0; i < agents; ++i) {
    Agent a;
    a.pane_id = "w1:p" + std::to_string(i + 1);
    a.name = "agent" + std::to_string(i + 1);
    a.status = status;
    herd.agents.push_back(a);
  }
  return herd;
}

// What one frame of the bar leaves behind: the painted raster, the actions it asked for and the
// bar's click flags.
struct BarRun {
  Raster raster;
  std::vector<UiAction> actions;
  BarClicks clicks;
};

// Draws the bar once in a fresh frame of the rig. The default pointer at (−100, −100) lies outside
// the window, so nothing is hovered. A click takes two calls at the same point, the first with
// `held` true and the second with it false, as the click tests do. A fresh BarState each call
// means nothing kept in it carries over from the press to the release.
BarRun run_bar(DrawRig& rig, const BarView& view, ImVec2 pointer = {-100, -100}, bool held = false) {
  std::vector<UiAction> actions;
  BarClicks clicks;
  BarState state;
  ImDrawData* data = rig.frame([&](GuiContext& gui) { draw_bar(view, gui, state, 1.0, actions, clicks); }, pointer,
                               held);
  return {rig.paint(data), actions, clicks};
}

// A 680-wide bar over the demo herd, read pixel by pixel at the edges its layout sets.
TEST(PlainBar, FaceBadgeWellAndButtonsInTheirColours) {
  DrawRig rig(ImVec2(680, 60));
  const Herd herd = demo_herd(0);
  const HerdTexts texts = herd_texts(herd);
  const BarView view{herd, texts, kClassic};
  const BarRun run = run_bar(rig, view);
  const Raster& r = run.raster;
  EXPECT_EQ(r.at(340, 0), kClassic.btnedge);  // raised: top edge
  EXPECT_EQ(r.at(0, 15), kClassic.edge);      // left edge
  EXPECT_EQ(r.at(340, 29), kClassic.bg);      // bottom edge
  EXPECT_EQ(r.at(4, 15), kClassic.btn);       // face
  // The buttons: × right edge at 674, – at 655, ▾ at 636; 16 × 14 from y 8.
  EXPECT_EQ(r.at(658 + 1, 8), kClassic.btnedge);
  EXPECT_EQ(r.at(658, 14), kClassic.edge);
  EXPECT_EQ(r.at(673, 14), kClassic.bg);
  // The demo badge: amber from the title's end + 8, 14 high around y 15.
  bool amber = false;
  // The badge starts after the title, whose width the test does not work out, so row 9 (inside 14
  // high around 15, that is 8 to 22) is scanned across 60 to 139 for any amber pixel.
  for (int x = 60; x < 140; ++x) amber = amber || r.at(x, 9) == kClassic.amber;
  EXPECT_TRUE(amber);
  // Nothing of the summary's well reaches the lights: the well ends 10 before them.
  const std::size_t n = herd.agents.size();
  // The lights start at s: 73 points are kept at the right, and each light is 16 wide. With 3
  // agents s = 680 − 73 − 48 = 559. The well's right edge then sits at s − 11, and the face shows
  // at s − 5, inside the 10-point gap.
  const int s = 680 - 73 - 16 * static_cast<int>(n);
  EXPECT_EQ(r.at(s - 15, 5), kClassic.well_dark);  // the well's top edge
  EXPECT_EQ(r.at(s - 11, 15), kClassic.edge);       // its right edge
  EXPECT_EQ(r.at(s - 5, 15), kClassic.btn);         // the face between well and lights
}

// The same demo bar, recording: no pixel of the badge's row may be amber, and the failing x is
// printed.
TEST(PlainBar, RecordingHidesTheDemoBadge) {
  DrawRig rig(ImVec2(680, 60));
  const Herd herd = demo_herd(0);
  const HerdTexts texts = herd_texts(herd);
  BarView view{herd, texts, kClassic};
  view.record = true;
  const Raster r = run_bar(rig, view).raster;
  for (int x = 60; x < 140; ++x) ASSERT_NE(r.at(x, 9), kClassic.amber) << x;
}

// A down state with no agents: somewhere on the badge's row the alert colour must show.
TEST(PlainBar, DownFillsTheBadgeInAlert) {
  DrawRig rig(ImVec2(680, 60));
  Herd herd = herd_of(0);
  herd.state = TavroState::down("not running");
  const HerdTexts texts = herd_texts(herd);
  const Raster r = run_bar(rig, BarView{herd, texts, kClassic}).raster;
  bool alert = false;
  for (int x = 60; x < 140; ++x) alert = alert || r.at(x, 9) == kClassic.alert;
  EXPECT_TRUE(alert);
}

// Three working agents with the second selected: s = 559, so the second light's centre is 559 + 16
// + 8 = 583. Row 27 carries the mark under it, while the first light's centre, 16 to the left,
// shows only the face.
TEST(PlainBar, TheSelectedAgentsMarkUnderItsLight) {
  DrawRig rig(ImVec2(680, 60));
  Herd herd = herd_of(3, AgentStatus::working);
  const HerdTexts texts = herd_texts(herd);
  BarView view{herd, texts, kClassic};
  view.selected = "w1:p2";
  const Raster r = run_bar(rig, view).raster;
  const int s = 680 - 73 - 48;
  const int cx = s + 16 + 8;  // the second light
  EXPECT_EQ(r.at(cx, 27), kClassic.hi);           // working: hi, from y1 − 4 to y1 − 2
  EXPECT_EQ(r.at(cx - 16, 27), kClassic.btn);     // no mark under the first
}

// Two agents give s = 680 − 73 − 32 = 575, so (583, 15) is the first light's centre. Releasing
// there asks to bring "w1:p1" to the front and also sets the expand flag.
TEST(PlainBar, ClicksOnALightAndTheFoldButton) {
  DrawRig rig(ImVec2(680, 60));
  Herd herd = herd_of(2);
  const HerdTexts texts = herd_texts(herd);
  const BarView view{herd, texts, kClassic};
  const int s = 680 - 73 - 32;
  const ImVec2 light(static_cast<float>(s + 8), 15);
  (void)run_bar(rig, view, light, true);
  const BarRun clicked = run_bar(rig, view, light, false);
  ASSERT_EQ(clicked.actions.size(), 1u);
  EXPECT_EQ(clicked.actions[0], (UiAction{UiAction::Kind::front, "w1:p1", ""}));
  EXPECT_TRUE(clicked.clicks.expand);

  // x 630 falls inside ▾, whose right edge is 636 and which is 16 wide, so it spans 620 to 636.
  const ImVec2 fold(630, 15);
  (void)run_bar(rig, view, fold, true);
  EXPECT_TRUE(run_bar(rig, view, fold, false).clicks.fold);
}

// What one frame of a card leaves behind; `height` is how far the card moved the layout cursor
// down.
struct CardRun {
  Raster raster;
  std::vector<UiAction> actions;
  float height = 0;
};

// Draws one card at the top of a fresh frame. `armed` names the pane whose close button is
// latched. Drafts, focus and layouts start empty on every call. The height is the cursor's y after
// the card less its y before.
CardRun run_card(DrawRig& rig, const CardRow& row, ImVec2 pointer = {-100, -100}, bool held = false,
                 std::optional<std::string> armed = std::nullopt) {
  std::vector<UiAction> actions;
  SeededMap<std::string> drafts;
  bool focus = false;
  float height = 0;
  ImDrawData* data = rig.frame(
      [&](GuiContext& gui) {
        ConversationLayouts layouts;
        CardContext context{gui, kClassic, kClassicInks, nullptr, armed, drafts, focus, 100.0, actions, layouts};
        const float top = ImGui::GetCursorScreenPos().y;
        draw_card(context, row, 0);
        height = ImGui::GetCursorScreenPos().y - top;
      },
      pointer, held);
  return {rig.paint(data), actions, height};
}

// A blocked card on pane "w1:p7", open and in front, with a three-line screen holding a prompt,
// the given choices, and either one user turn or none.
CardRow blocked_row(std::vector<Choice> choices, bool with_turns) {
  CardRow row;
  row.pane = "w1:p7";
  row.label = "CLAUDE";
  row.folder = "api";
  row.status = AgentStatus::blocked;
  row.needs = row.open = row.front = true;
  row.choices = std::move(choices);
  row.screen = {"Run the tests?", "\u276f 1. Yes", "  2. No"};
  row.turns = make_turn_list(with_turns ? std::vector<Turn>{{"run them", TurnRole::user}} : std::vector<Turn>{});
  row.since = 40;
  return row;
}

// The card's height is summed from parts. The header is 26; an open card adds the screen at 154
// (444 when tall), the conversation at 84 only when there are turns, and the buttons row at 28.
// Open with turns: 26 + 154 + 84 + 28 = 292.
TEST(Card, HeightsAsTheWindowWorksThemOut) {
  DrawRig rig(ImVec2(680, 700));
  CardRow closed = blocked_row({}, true);
  closed.open = false;
  EXPECT_EQ(run_card(rig, closed).height, 26);
  EXPECT_EQ(run_card(rig, blocked_row({}, true)).height, 26 + 154 + 84 + 28);
  EXPECT_EQ(run_card(rig, blocked_row({}, false)).height, 26 + 154 + 28);
  CardRow tall = blocked_row({}, true);
  tall.tall = true;
  EXPECT_EQ(run_card(rig, tall).height, 26 + 444 + 84 + 28);
}

TEST(Card, HeaderAreasAndButtonsInTheirColours) {
  DrawRig rig(ImVec2(680, 400));
  const CardRun run = run_card(rig, blocked_row({{"1", "Yes"}, {"2", "No"}}, true));
  const Raster& r = run.raster;
  EXPECT_EQ(r.at(300, 2), kClassic.btn);        // the front card's header
  EXPECT_EQ(r.at(300, 25), kClassic.bg);        // its bottom line
  EXPECT_EQ(r.at(4, 100), kClassic.panel);      // the conversation area's margin
  EXPECT_EQ(r.at(8, 100), kClassic.well_dark);  // the well's left edge, 8 in
  EXPECT_EQ(r.at(671, 100), kClassic.edge);     // and its right edge
  EXPECT_EQ(r.at(600, 100), kClassic.well);
  // The buttons row starts below header, screen and conversation: 26 + 154 + 84 = 264.
  const int row_top = 26 + 154 + 84;
  EXPECT_EQ(r.at(300, row_top + 1), kClassic.panel);  // the buttons row
  EXPECT_EQ(r.at(8 + 1, row_top + 4), kClassic.btnedge);  // the first answer button, raised
  // 680 − 34 = 646, which puts R at 672, the well's right edge plus one.
  EXPECT_EQ(r.at(680 - 34, row_top + 10), kClassic.edge);  // ×: its left edge at R − 26
}

TEST(Card, AChoiceClickRecordsItsKeys) {
  DrawRig rig(ImVec2(680, 400));
  const CardRow row = blocked_row({{"1", "Yes"}, {"2", "No"}}, true);
  const float row_top = 26 + 154 + 84;
  // The first answer button starts at 8 and is 5 glyphs of 6.4 plus 14 wide, that is 46; a 4-point
  // gap follows, and 10 into the second button gives x 68. y sits 14 into the 28-high row.
  const ImVec2 second(8 + (5 * 6.4f + 14) + 4 + 10, row_top + 14);
  (void)run_card(rig, row, second, true);
  const CardRun clicked = run_card(rig, row, second, false);
  ASSERT_EQ(clicked.actions.size(), 1u);
  EXPECT_EQ(clicked.actions[0], (UiAction{UiAction::Kind::keys, "w1:p7", "2"}));
}

// With no turns the buttons row starts at 180; 651, 184 is just inside the × button's top-left
// corner, sunken (well_dark) only when the armed pane is this card's own.
TEST(Card, CloseIsLatchedOnlyForTheArmedPane) {
  DrawRig rig(ImVec2(680, 400));
  const CardRow row = blocked_row({}, false);
  const int row_top = 26 + 154;
  const Raster armed = run_card(rig, row, {-100, -100}, false, std::string("w1:p7")).raster;
  EXPECT_EQ(armed.at(680 - 34 + 5, row_top + 4), kClassic.well_dark);  // sunken
  const Raster other = run_card(rig, row, {-100, -100}, false, std::string("w1:p8")).raster;
  EXPECT_EQ(other.at(680 - 34 + 5, row_top + 4), kClassic.btnedge);  // raised
}

// A pending answer turns the first button into UNDO, drawn sunken. The countdown is found as amber
// text starting at x 77 or beyond.
TEST(Card, PendingAnswerShowsUndoLatched) {
  DrawRig rig(ImVec2(680, 400));
  CardRow row = blocked_row({{"1", "Yes"}}, false);
  row.pending = RowPending{"1", "Yes", 1.63};
  const CardRun run = run_card(rig, row);
  const int row_top = 26 + 154;
  EXPECT_EQ(run.raster.at(8 + 5, row_top + 4), kClassic.well_dark);  // UNDO, sunken
  bool amber_text = false;
  for (const testing::TextBox& box : run.raster.text()) {
    amber_text = amber_text || (box.colour == im_colour(kClassic.amber) && box.min.x >= 78 - 1);
  }
  EXPECT_TRUE(amber_text);  // the countdown
}

// For a blocked agent a line whose first non-space character is ❯ or > takes the prompt colour.
// Any other line, the empty one included, takes the calm colour with alpha 204, that is 80% of
// 255. For a working agent every line is calm.
TEST(ScreenLineColour, PromptLinesBrightOthersAtEightyPercent) {
  const Rgba calm = kClassic.fg, prompt = kClassic.lcd;
  EXPECT_EQ(screen_line_colour("  \u276f 1. Yes", AgentStatus::blocked, calm, prompt), prompt);
  EXPECT_EQ(screen_line_colour("> go", AgentStatus::blocked, calm, prompt), prompt);
  EXPECT_EQ(screen_line_colour("  2. No", AgentStatus::blocked, calm, prompt), (Rgba{99, 204, 59, 204}));
  EXPECT_EQ(screen_line_colour("", AgentStatus::blocked, calm, prompt), (Rgba{99, 204, 59, 204}));
  EXPECT_EQ(screen_line_colour("\u276f 1. Yes", AgentStatus::working, calm, prompt), calm);
}

// The last argument picks between lcd and lcd_dim for a done agent.
TEST(CardColour, ByStatus) {
  EXPECT_EQ(status_colour(kClassic, AgentStatus::blocked, true), kClassic.amber);
  EXPECT_EQ(status_colour(kClassic, AgentStatus::done, true), kClassic.lcd);
  EXPECT_EQ(status_colour(kClassic, AgentStatus::done, false), kClassic.lcd_dim);
  EXPECT_EQ(status_colour(kClassic, AgentStatus::working, false), kClassic.hi);
  EXPECT_EQ(status_colour(kClassic, AgentStatus::idle, false), kClassic.fg);
  EXPECT_EQ(status_colour(kClassic, AgentStatus::unknown, false), kClassic.dim);
}

// What one frame of the panel leaves behind; `height` is the cursor's y after drawing, which is
// the panel's height since it starts at y 0.
struct PanelRun {
  Raster raster;
  PanelClicks clicks;
  std::vector<UiAction> actions;
  float height = 0;
};

// Draws the panel through a fresh PanelFrame, so its clicks and actions come only from this frame.
// A click takes a held frame and then a released one, as with the bar.
PanelRun run_panel(DrawRig& rig, const PanelView& view, std::span<const CardRow> rows, ImVec2 pointer = {-100, -100},
                   bool held = false) {
  testing::PanelFrame panel;
  float height = 0;
  ImDrawData* data = rig.frame(
      [&](GuiContext& gui) {
        panel.draw(gui, kClassic, kClassicInks, view, rows);
        height = ImGui::GetCursorScreenPos().y;
      },
      pointer, held);
  return {rig.paint(data), panel.clicks, panel.actions, height};
}

// With a path known, the panel shows the start help: 104 points of help over a 22-point footer
// gives 126. The footer's raised edge starts at y 104, and the help's buttons at y 76.
TEST(Panel, SetupHelpAndItsButtons) {
  DrawRig rig(ImVec2(680, 200));
  const Herd herd = herd_of(0);
  const SetupHelp setup{std::string("/opt/tavro/bin/tavro"), std::nullopt};
  PanelView view{herd};
  view.setup = &setup;
  const PanelRun run = run_panel(rig, view, {});
  EXPECT_EQ(run.height, 104 + 22);
  EXPECT_EQ(run.raster.at(300, 50), kClassic.panel);
  EXPECT_EQ(run.raster.at(300, 103), kClassic.bg);
  EXPECT_EQ(run.raster.at(300, 104), kClassic.btnedge);  // the footer, raised
  EXPECT_EQ(run.raster.at(14 + 1, 104 - 28), kClassic.btnedge);  // START TAVRO

  // The demo button spans x 182 to 282 and y 76 to 96, so (232, 86) is inside it.
  const ImVec2 demo(182 + 50, 104 - 18);
  (void)run_panel(rig, view, {}, demo, true);
  EXPECT_EQ(run_panel(rig, view, {}, demo, false).clicks.setup, SetupPress::demo);
  EXPECT_EQ(setup_texts(setup).command, "/opt/tavro/bin/tavro");
  EXPECT_EQ(setup_texts(SetupHelp{}).button, "INSTALL TAVRO");
  EXPECT_EQ(setup_texts(SetupHelp{}).command, installer_command());
}

// The set-up help's buttons under the 30-point bar, in a window as tall as
// the bar, the help and the footer: each hover text lies inside the window
// and covers neither its button nor the buttons beside it.
TEST(Panel, SetupHoverTextsCoverNoButton) {
  // The panel is placed under the 30-point bar, so the buttons' row is at 30 + 104 − 28 = 106. +
  // AGENT is in the footer, 68 from the right edge and 4 in from it.
  const ImVec2 window(680, 30 + 104 + 22);
  DrawRig rig(window);
  const Herd herd = herd_of(0);
  const SetupHelp setup{std::nullopt, std::nullopt};
  PanelView view{herd};
  view.setup = &setup;
  const float buttons_y = 30 + 104 - 28;
  const ImRect install(ImVec2(14, buttons_y), ImVec2(14 + 104, buttons_y + 20));
  const ImRect copy(ImVec2(124, buttons_y), ImVec2(124 + 52, buttons_y + 20));
  const ImRect demo(ImVec2(182, buttons_y), ImVec2(182 + 100, buttons_y + 20));
  const ImRect add(ImVec2(680 - 68, 30 + 104 + 1), ImVec2(680 - 4, 30 + 104 + 21));
  const ImRect buttons[] = {install, copy, demo, add};
  for (const ImRect& hovered : {copy, demo, add}) {
    SCOPED_TRACE(::testing::Message() << "the button at x " << hovered.Min.x);
    std::optional<ImRect> text;
    // Each button is hovered for two frames, and the hover text is read after the last one.
    for (int i = 0; i < 2; ++i) {
      rig.frame(
          [&](GuiContext& gui) {
            ImGui::SetCursorScreenPos(ImVec2(0, 30));
            testing::PanelFrame().draw(gui, kClassic, kClassicInks, view, {});
          },
          hovered.GetCenter());
      text = testing::shown_hover_text();
    }
    ASSERT_TRUE(text) << "a hover text shows";
    EXPECT_GE(text->Min.x, 0);
    EXPECT_GE(text->Min.y, 0);
    EXPECT_LE(text->Max.x, window.x);
    EXPECT_LE(text->Max.y, window.y);
    for (const ImRect& button : buttons)
      EXPECT_FALSE(text->Overlaps(button)) << "over the button at x " << button.Min.x;
  }
}

// Without a path the texts offer to install; with one, they offer to start what is already
// installed.
TEST(Panel, SetupTextsSpeakThisPlatform) {
  const SetupTexts install = setup_texts(SetupHelp{});
  EXPECT_EQ(install.title, "NO TAVRO ON THIS MACHINE");
  EXPECT_EQ(install.explanation, "INSTALL TAVRO opens a terminal, runs Tavro's own installer, then starts Tavro:");
  EXPECT_EQ(install.command, "curl -fsSL https://tavro.dev/install.sh | sh");
  EXPECT_EQ(install.button, "INSTALL TAVRO");
  const SetupTexts start = setup_texts(SetupHelp{std::string("/opt/tavro/bin/tavro"), std::nullopt});
  EXPECT_EQ(start.title, "TAVRO ISN'T RUNNING");
  EXPECT_EQ(start.explanation, "it is installed here. START TAVRO opens it in a terminal:");
  EXPECT_EQ(start.button, "START TAVRO");
}

// No agents and no help: the 26-point notice and the 22-point footer make 48. x 642 and y 36 land
// inside + AGENT, which spans 612 to 676.
TEST(Panel, EmptyHerdIsTheNoticeAndTheFooter) {
  DrawRig rig(ImVec2(680, 200));
  const Herd herd = herd_of(0);
  const PanelRun run = run_panel(rig, PanelView{herd}, {});
  EXPECT_EQ(run.height, 26 + 22);
  const ImVec2 plus(680 - 68 + 30, 26 + 10);
  (void)run_panel(rig, PanelView{herd}, {}, plus, true);
  EXPECT_TRUE(run_panel(rig, PanelView{herd}, {}, plus, false).clicks.toggle_new_agent);
}

// The footer's texts as drawn under the 26-point empty-herd notice, told
// apart by colour and, for the counts and + AGENT (both fg), by draw order.
struct FooterTexts {
  // Glyph boxes of the footer's label, its status counts and its key help.
  std::vector<ImRect> label, counts, keys;
};

// Sorts the glyphs drawn from y 26 on by colour. Alert glyphs are the label and dim ones are the
// keys. The counts and + AGENT share fg, so only the first `count_glyphs` fg glyphs are taken as
// counts, since the counts are drawn before + AGENT.
FooterTexts footer_texts(const Raster& raster, std::size_t count_glyphs) {
  FooterTexts t;
  for (const testing::TextBox& box : raster.glyphs(26)) {
    const ImRect r(box.min, box.max);
    if (box.colour == im_colour(kClassic.alert)) t.label.push_back(r);
    if (box.colour == im_colour(kClassic.fg) && t.counts.size() < count_glyphs) t.counts.push_back(r);
    if (box.colour == im_colour(kClassic.dim)) t.keys.push_back(r);
  }
  return t;
}

// The span starts inverted at ±1e9, so the first Add sets both corners; an empty list leaves it
// inverted.
ImRect span_of(const std::vector<ImRect>& glyphs) {
  ImRect span(ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f));
  for (const ImRect& g : glyphs) span.Add(g);
  return span;
}

// A long "down" message: the label is cut where the counts begin, the counts
// and the key help stay whole, and no text reaches into another or under
// + AGENT; the label's whole text shows on hover. In a narrower panel the
// key help gives way first.
TEST(Panel, TheFootersTextsNeverOverlap) {
  // One blocked, one idle and one working agent, with a down message too long for the footer.
  Herd herd = herd_of(3, AgentStatus::working);
  herd.agents[0].status = AgentStatus::blocked;
  herd.agents[1].status = AgentStatus::idle;
  herd.state = TavroState::down("No such file or directory (os error 2) (/tmp/trovik-test.Xq3vLp/tavro.sock)");
  const std::string label = connection_label(herd.state);
  const std::string counts = tally_text(status_tally(herd));
  const std::string keys = "1 2 3 answer \u00b7 esc undo \u00b7 j k move \u00b7 e seen";
  struct Case {
    float width;
    bool keys_shown;
  };
  // At 680 the key help fits. At 440 it is dropped while the counts stay whole.
  for (const Case c : {Case{680, true}, Case{440, false}}) {
    SCOPED_TRACE(::testing::Message() << "a panel " << c.width << " wide");
    // At the default zoom, in points as the window lays them out.
    const float zoom = gui_zoom_factor(1.0f);
    DrawRig rig(ImVec2(c.width * zoom, (26 + 22) * zoom));
    rig.gui().set_zoom(zoom);
    const PanelView view{herd};
    const FooterTexts t = footer_texts(run_panel(rig, view, {}).raster, glyph_count(counts));
    ASSERT_FALSE(t.label.empty());
    // A cut label has fewer glyphs than its whole text.
    EXPECT_LT(t.label.size(), glyph_count(label)) << "the label is cut";
    EXPECT_NEAR(span_of(t.label).Min.x, 8, 1);
    ASSERT_EQ(t.counts.size(), glyph_count(counts));
    EXPECT_LT(span_of(t.label).Max.x, span_of(t.counts).Min.x);
    float right = span_of(t.counts).Max.x;
    if (c.keys_shown) {
      ASSERT_EQ(t.keys.size(), glyph_count(keys));
      EXPECT_LT(right, span_of(t.keys).Min.x);
      right = span_of(t.keys).Max.x;
    } else {
      EXPECT_TRUE(t.keys.empty());
    }
    // Whatever text ends last must stop short of + AGENT, 68 from the right.
    EXPECT_LT(right, c.width - 68) << "clear of + AGENT";

    // Hovering the label shows its whole text.
    const ImVec2 on_label(span_of(t.label).GetCenter());
    // Two frames over the label, so that its hover text is shown when its glyphs are counted.
    for (int i = 0; i < 2; ++i) (void)run_panel(rig, view, {}, on_label);
    EXPECT_EQ(testing::hover_text_glyphs(), glyph_count(label));
  }
}

// The open form adds 60 above the 26-point notice and the footer, giving 108. START sits at x 546
// to 680 − 4, so (576, 42) is on it. With no folder chosen, the release asks for nothing.
TEST(Panel, TheNewAgentFormStartsOnlyWithAFolder) {
  DrawRig rig(ImVec2(680, 200));
  const Herd herd = herd_of(0);
  const std::vector<std::string> kinds{"codex", "claude"};
  PanelView view{herd};
  view.show_new_agent = true;
  view.kinds = kinds;
  const PanelRun run = run_panel(rig, view, {});
  EXPECT_EQ(run.height, 60 + 26 + 22);
  const ImVec2 start(680 - 134 + 30, 32 + 10);
  (void)run_panel(rig, view, {}, start, true);
  EXPECT_TRUE(run_panel(rig, view, {}, start, false).actions.empty());  // no folder: START is disabled

  NewAgentTexts texts;
  texts.kind = "pi";
  // A kind missing from the list settles on the list's first, "codex".
  settle_kind(texts, kinds);
  EXPECT_EQ(texts.kind, "codex");
  settle_kind(texts, {});
  EXPECT_EQ(texts.kind, "codex");  // nothing startable: the old kind stays
}

}  // namespace
}  // namespace trovik

namespace trovik {
namespace {

// Sets the wrap width to `chars` glyphs of the monospace font, plus half a point, so that exactly
// that many fit. wrap_lines returns begin and end offsets into the text. At 9 glyphs, "one two"
// (7) fits but "one two three" (13) does not, so the break falls after "two".
TEST(WrapLines, WordsLineFeedsAndLongWords) {
  testing::DrawRig rig;
  ImFont* font = rig.gui().font(FontFamily::monospace, 10.5f);
  ASSERT_NE(font, nullptr);
  const float advance = font->CalcTextSizeA(10.5f, 1e9f, 0.0f, "M").x;
  const auto lines_of = [&](std::string_view text, float chars) {
    std::vector<std::string> out;
    for (const auto& [b, e] : wrap_lines(*font, 10.5f, text, advance * chars + 0.5f)) {
      out.emplace_back(text.substr(b, e - b));
    }
    return out;
  };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(lines_of("short", 10), (Lines{"short"}));
  EXPECT_EQ(lines_of("one two three four", 9), (Lines{"one two", "three", "four"}));
  EXPECT_EQ(lines_of("first\n\nthird", 20), (Lines{"first", "", "third"}));  // an empty line keeps its height
  EXPECT_EQ(lines_of("abcdefghijkl", 5), (Lines{"abcde", "fghij", "kl"}));   // a long word is broken
  EXPECT_EQ(lines_of("", 5), (Lines{""}));
}

// Layouts are kept per pane and per turn list. A user's turn gets a "› " prefix and a background,
// and later user turns a 4-point gap. The 300-wide tool line is cut to one line.
TEST(ConversationLayouts, LaidOutOnceUntilTheTurnsChange) {
  testing::DrawRig rig;
  ConversationLayouts layouts;
  const TurnList turns = make_turn_list({{"fix it", TurnRole::user},
                                         {"done", TurnRole::assistant},
                                         {std::string(300, 'x'), TurnRole::tool},
                                         {"and the docs", TurnRole::user}});
  const auto& first = layouts.layout(rig.gui(), kClassicInks, "w1:p1", turns, 300);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].text, "\u203a fix it");
  EXPECT_TRUE(first[0].background);
  EXPECT_EQ(first[0].gap_before, 0);
  EXPECT_EQ(first[3].gap_before, 4);  // a user's turn after the first item
  EXPECT_EQ(first[1].colour, kClassic.lcd);
  EXPECT_TRUE(first[2].cut);          // a long tool line ends in "…" and shows whole on hover
  EXPECT_TRUE(first[2].text.ends_with("\u2026"));
  EXPECT_EQ(first[2].lines.size(), 1u);
  // The same address proves the kept layout was returned rather than a new one.
  EXPECT_EQ(&layouts.layout(rig.gui(), kClassicInks, "w1:p1", turns, 300), &first);  // kept
  const TurnList more = make_turn_list({{"fix it", TurnRole::user}});
  // A different list for the same pane is laid out again, here to its one item.
  EXPECT_EQ(layouts.layout(rig.gui(), kClassicInks, "w1:p1", more, 300).size(), 1u);  // a new list: laid out again
}

}  // namespace
}  // namespace trovik
