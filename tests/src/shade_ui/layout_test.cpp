/*
 * Checks the shade UI's pure layout and text helpers without drawing anything: the plain bar's
 * lights, title, badge, buttons and summary well, and the summary's scroll. It also covers the
 * skin bar's lights, text band, strip slices and marquee, the badge colour, the answer row, the
 * card texts, act records and the bar's drag steps. Each expected value is written as the
 * arithmetic that yields it, so a changed constant shows up as one term. The drag tests pass one
 * optional press origin through successive drag_step calls, so the order of those calls is part of
 * what they check.
 */
#include <gtest/gtest.h>

#include "src/base/dev_log.h"
#include "src/shade/ui/bar_drag.h"
#include "src/shade/ui/bar_layout.h"
#include "src/shade/ui/bar_skin.h"
#include "src/shade/ui/card_layout.h"
#include "src/shade/frame_actions.h"
#include "src/image/palette.h"

namespace trovik {
namespace {

// The bar runs to 680, with a 60-wide title and a 25-wide badge text, as
// TitleBadgeButtonsAndWell's badge sums show. Lights sit right-aligned 16 apart. An eleventh agent
// keeps ten lights and shifts them 26 further left to make room for the count. Worked: ten agents
// start at 680 − 73 − 160 = 447, with the first centre at 455; eleven start at 421, with the first
// centre at 429.
TEST(PlainBarLayout, TenLightsFitElevenShowACount) {
  struct Case {
    std::size_t agents;
    std::size_t leds;
    bool overflow;
    float first_cx;
  };
  // s = 680 − 63 − 10 − (16n, + 26 past ten); the first light's centre is s + 8.
  const Case cases[] = {
      {0, 0, false, 0},
      {1, 1, false, 680 - 73 - 16 + 8},
      {10, 10, false, 680 - 73 - 160 + 8},
      {11, 10, true, 680 - 73 - 186 + 8},
  };
  for (const Case& c : cases) {
    const PlainBarLayout l = plain_bar_layout(0, 680, 0, 60, 25, c.agents);
    EXPECT_EQ(l.leds.size(), c.leds) << c.agents;
    EXPECT_EQ(l.overflow, c.overflow) << c.agents;
    if (c.leds > 0) {
      EXPECT_EQ(l.leds[0].centre.x, c.first_cx) << c.agents;
      // For a single light, 1 % leds is 0, so this reads the same light twice and expects a
      // spacing of 0 instead of indexing past the end.
      EXPECT_EQ(l.leds[1 % c.leds].centre.x - l.leds[0].centre.x, c.leds > 1 ? 16 : 0);
      EXPECT_EQ(l.leds[0].centre.y, 15);
      // The first light is centred on y 15, and its marker sits below it from y 26, 10 points
      // wide.
      EXPECT_EQ(l.leds[0].marker.min.y, 26);
      EXPECT_EQ(l.leds[0].marker.max.x - l.leds[0].marker.min.x, 10);
    }
    if (c.overflow) {
      // The count starts 4 past the tenth light's 16-point slot: 421 + 160 + 4 = 585.
      EXPECT_EQ(l.overflow_x, 680 - 73 - 186 + 160 + 4);
    }
  }
}

// The badge begins 8 after the 60-wide title, which starts at 9. It spans its 25-point text plus
// 10, with the text 5 in at 82. The three buttons end 19 apart and are 16 wide. The well runs from
// 10 past the badge (122) to 10 before the three lights' 48 points (549).
TEST(PlainBarLayout, TitleBadgeButtonsAndWell) {
  const PlainBarLayout l = plain_bar_layout(0, 680, 0, 60, 25, 3);
  EXPECT_EQ(l.title.x, 9);
  EXPECT_EQ(l.badge.min.x, 9 + 60 + 8);
  EXPECT_EQ(l.badge.max.x, 77 + 25 + 10);
  EXPECT_EQ(l.badge.min.y, 8);
  EXPECT_EQ(l.badge.max.y, 22);
  EXPECT_EQ(l.badge_text.x, 82);
  EXPECT_EQ(l.buttons[0].max.x, 674);
  EXPECT_EQ(l.buttons[1].max.x, 655);
  EXPECT_EQ(l.buttons[2].max.x, 636);
  EXPECT_EQ(l.buttons[2].min.x, 620);
  EXPECT_EQ(l.well.min.x, 112 + 10);
  EXPECT_EQ(l.well.max.x, 680 - 73 - 48 - 10);
  EXPECT_EQ(l.well.min.y, 5);
  EXPECT_EQ(l.well.max.y, 25);
  // An empty badge text still gives a 10-wide box; a crowded bar keeps 60 of well.
  const PlainBarLayout narrow = plain_bar_layout(0, 360, 0, 60, 0, 11);
  EXPECT_EQ(narrow.badge.max.x - narrow.badge.min.x, 10);
  EXPECT_EQ(narrow.well.max.x, narrow.badge.max.x + 60);
}

// The well 100..300 is 200 wide and keeps 6 each side, so text up to 188 sits still at 106. Wider
// text enters at the right edge and moves left 48 points a second, looping after well width plus
// text width, 200 + 189 = 389 points. So 389/48 + 0.5 seconds puts it 24 points in, at 276.
TEST(SummaryX, StillWhenItFitsScrollsAtFortyEightPointsASecond) {
  const Rect well{{100, 5}, {300, 25}};
  EXPECT_EQ(summary_x(well, 188, 7.3, false), 106);  // 200 − 12 ≥ 188
  EXPECT_FLOAT_EQ(summary_x(well, 189, 0.0, false), 300);  // one point wider: enters at the right edge
  EXPECT_FLOAT_EQ(summary_x(well, 189, 1.0, false), 300 - 48);
  EXPECT_FLOAT_EQ(summary_x(well, 189, 389.0 / 48 + 0.5, false), 300 - 24);  // wrapped round once
  EXPECT_EQ(summary_x(well, 1000, 3.0, true), 106);  // a screenshot shows the start
}

// Nine lights fit; at ten, only seven are laid out so the count has room, starting 2 past their 7
// × 16 = 112 points, at 514. Each block is 16 wide. Its hover rectangle starts 2 before the block
// and is 14 wide, and its marker's top is at 19.
TEST(SkinLedLayout, NineLightsOrSevenAndACount) {
  const SkinLedLayout nine = skin_led_layout(400, 0, 4, 9, 9);
  EXPECT_EQ(nine.leds.size(), 9u);
  EXPECT_FALSE(nine.overflow);
  const SkinLedLayout ten = skin_led_layout(400, 0, 4, 9, 10);
  EXPECT_EQ(ten.leds.size(), 7u);
  EXPECT_TRUE(ten.overflow);
  EXPECT_EQ(ten.overflow_x, 400 + 112 + 2);
  // Block j starts at well + 2(8j + 1); the light's centre is 5 in, on the
  // band's row top + ⌊(h − 4)/2⌋: band 4..9 gives 1 + 2 × 4 + 5.
  EXPECT_EQ(nine.leds[1].centre.x, 400 + 18 + 5);
  EXPECT_EQ(nine.leds[1].centre.y, 1 + 2 * (4 + 0) + 5);
  EXPECT_EQ(nine.leds[1].marker.min.y, 1 + 18);
  EXPECT_EQ(nine.leds[1].hover.min.x, 400 + 18 - 2);
  EXPECT_EQ(nine.leds[1].hover.max.x - nine.leds[1].hover.min.x, 14);
  // A flat band below its needs: h − 4 negative rounds down.
  EXPECT_EQ(skin_led_layout(0, 0, 3, 5, 1).leds[0].centre.y, 1 + 2 * (3 - 1) + 5);
}

// Each step moves every channel 15 % of its gap to 255 and drops the fraction, until luma reaches
// 170. Black runs 0, 38, 70, 97, 120, 140, 157, 171: seven steps. Yellow, already at 226, is kept,
// and a dark red is only checked against the threshold.
TEST(BadgeColour, LightensUntilBlackTextReads) {
  // amber #e0a020 has luma 164.5: one step of 15 % toward white.
  EXPECT_EQ(badge_colour({0xe0, 0xa0, 0x20, 255}), (Rgba{0xe4, 0xae, 0x41, 255}));
  EXPECT_EQ(badge_colour({0xff, 0xff, 0x00, 255}), (Rgba{0xff, 0xff, 0x00, 255}));  // 226: as it is
  EXPECT_EQ(badge_colour({0, 0, 0, 255}), (Rgba{171, 171, 171, 255}));               // seven steps
  EXPECT_GE(luma(badge_colour({0xc4, 0x3c, 0x28, 255})), 170.0f);
}

// Nine choices leave each a 32-point share. A label that does not fit is cut to what the share
// allows and ends in '…', while its hover text keeps the key and the whole label. The 30-wide
// buttons with a 4 gap start 34 apart, so ENTER follows the ninth at 314 and ESC comes 78 later.
// No hint is placed when choices exist.
TEST(AnswerRow, NineChoicesShareThirtyTwoPointsAndCutLongLabels) {
  std::vector<Choice> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back({std::to_string(i), "a long label for choice " + std::to_string(i)});
  const AnswerRow row = answer_row(nine, 0, 680);
  ASSERT_EQ(row.buttons.size(), 11u);
  EXPECT_EQ(row.buttons[0].x, 8);
  EXPECT_EQ(row.buttons[0].width, 30);          // "1…": 2 × 6.4 + 14, raised to 30
  EXPECT_EQ(row.buttons[0].text, "1\u2026");   // floor((32 − 14) / 6.4) = 2 characters
  EXPECT_EQ(row.buttons[0].hover, "1. a long label for choice 1");
  EXPECT_EQ(row.buttons[1].x, 8 + 34);
  EXPECT_EQ(row.buttons[9].key, "enter");
  EXPECT_EQ(row.buttons[9].text, "\u23ce ENTER");
  EXPECT_EQ(row.buttons[9].x, 8 + 9 * 34);
  EXPECT_EQ(row.buttons[10].key, "esc");
  EXPECT_EQ(row.buttons[10].x, 8 + 9 * 34 + 78);
  EXPECT_FALSE(row.hint_x);
}

// Width is 6.4 points per character plus 14. So "1 Yes" is 5 × 6.4 + 14 = 46, and the second
// button starts at 8 + 46 + 4 = 58. The long label is cut to 21 characters plus '…', which gives
// 22.
TEST(AnswerRow, WidthsFollowCharacterCounts) {
  const std::vector<Choice> two{{"1", "Yes"}, {"2", "No, and tell Claude what to do differently"}};
  const AnswerRow row = answer_row(two, 0, 680);
  // share = (458 − 8 − 126) / 2 − 4 = 158; maxchars = 22.
  EXPECT_FLOAT_EQ(row.buttons[0].width, 5 * 6.4f + 14);
  EXPECT_EQ(row.buttons[1].text, "2 No, and tell Claude\u2026");  // 21 characters, trailing space removed
  EXPECT_FLOAT_EQ(row.buttons[1].width, 22 * 6.4f + 14);
  EXPECT_FLOAT_EQ(row.buttons[1].x, 8 + 5 * 6.4f + 14 + 4);
}

// With no choices, the row offers keys 1, 2 and 3 at the 30-point minimum, then ENTER and ESC. The
// hint goes 6 past ESC's 48 points: 8 + 102 + 78 + 48 + 6 = 242.
TEST(AnswerRow, NoChoicesOfferOneTwoThreeAndAHint) {
  const AnswerRow row = answer_row({}, 0, 680);
  ASSERT_EQ(row.buttons.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(row.buttons[static_cast<std::size_t>(i)].text, std::to_string(i + 1));
    EXPECT_EQ(row.buttons[static_cast<std::size_t>(i)].width, 30);
  }
  ASSERT_TRUE(row.hint_x);
  EXPECT_EQ(*row.hint_x, 8 + 3 * 34 + 78 + 48 + 6);
}

// Keys 0, 10 and a letter are all dropped, so ENTER moves to the row's start at 8.
TEST(AnswerRow, KeysOtherThanOneDigitGetNoButton) {
  const std::vector<Choice> odd{{"0", "zero"}, {"10", "ten"}, {"a", "letter"}};
  const AnswerRow row = answer_row(odd, 0, 680);
  ASSERT_EQ(row.buttons.size(), 2u);  // only ENTER and ESC
  EXPECT_EQ(row.buttons[0].x, 8);
  EXPECT_FALSE(row.hint_x);
}

// The countdown shows one decimal (1.63 as 1.6s) and drops the label and its separator when the
// label is empty. A working prompt row adds a stop button at 680 − 266. It also moves the send
// button 50 left of its idle place, 6 past the well's end.
TEST(CardTexts, CountdownAndPromptRow) {
  EXPECT_EQ(countdown_text("1", "Yes", 1.63), "answering 1 \u00b7 Yes in 1.6s \u00b7 esc to undo");
  EXPECT_EQ(countdown_text("enter", "", 0.0), "answering enter in 0.0s \u00b7 esc to undo");
  const PromptRow working = prompt_row(0, 680, true);
  EXPECT_EQ(working.stop_x, 680 - 266);
  EXPECT_EQ(working.well_max_x, 680 - 272 - 58);
  EXPECT_EQ(working.send_x, 680 - 272 - 52);
  const PromptRow idle = prompt_row(0, 680, false);
  EXPECT_FALSE(idle.stop_x);
  EXPECT_EQ(idle.well_min_x, 8);
  EXPECT_EQ(idle.send_x, 680 - 222 - 52);
  EXPECT_EQ(close_x(680), 680 - 34);
  EXPECT_EQ(more_x(680) + kMoreWidth, 680 - 158);
  EXPECT_EQ(open_x(680) + kOpenWidth, 680 - 40);
}

// A prompt record stores text_summary of the draft, not the draft itself, and the other kinds
// ignore the draft. The start record with an empty pane holds only act. The remaining kinds each
// give a two-field record.
TEST(ActRecord, FieldsPerKind) {
  EXPECT_EQ(act_record({UiAction::Kind::keys, "w1:p2", "1"}, ""), (Json{{"act", "keys"}, {"key", "1"}, {"pane", "w1:p2"}}));
  EXPECT_EQ(act_record({UiAction::Kind::front, "w1:p2", ""}, "ignored"), (Json{{"act", "front"}, {"pane", "w1:p2"}}));
  EXPECT_EQ(act_record({UiAction::Kind::prompt, "w1:p2", ""}, "fix the build"),
            (Json{{"act", "prompt"}, {"draft", text_summary("fix the build")}, {"pane", "w1:p2"}}));
  EXPECT_EQ(act_record({UiAction::Kind::start, "", ""}, ""), (Json{{"act", "start"}}));
  for (auto kind : {UiAction::Kind::undo, UiAction::Kind::open, UiAction::Kind::tall, UiAction::Kind::stop,
                    UiAction::Kind::close}) {
    EXPECT_EQ(act_record({kind, "p", ""}, "").size(), 2u);
  }
}

// A frame's pointer: a press on the bar or not, held or not, focus, position, press origin.
enum Press { no_press, press_on_bar, press_elsewhere };
// pressed is true for any press and down_on only for one on the bar. The origin defaults to none,
// which leaves drag_step only pos to go by.
BarPointer pointer(Press press, bool down, bool focused, std::optional<ImVec2> pos,
                   std::optional<ImVec2> origin = std::nullopt) {
  BarPointer p;
  p.pressed = press != no_press;
  p.down_on = press == press_on_bar;
  p.down = down;
  p.focused = focused;
  p.pos = pos;
  p.press_origin = origin;
  return p;
}

// A press on the bar only records its origin, and the next held frame measures the distance moved.
// Under 3 points nothing happens and the origin stays. At 3 or more while focused, the move starts
// and the origin clears. While unfocused, the step asks for focus and keeps the origin, so the
// move can still start later.
TEST(BarDrag, ThreePointsStartTheMove) {
  struct Case {
    const char* what;
    float moved;
    bool focused;
    DragCommand command;
    bool still_pending;
  };
  const Case cases[] = {
      {"2.9 points: nothing", 2.9f, true, DragCommand::none, true},
      {"3.0 points: the move starts", 3.0f, true, DragCommand::start_move, false},
      {"unfocused: focus first, the drag waits", 5.0f, false, DragCommand::focus, true},
  };
  for (const Case& c : cases) {
    std::optional<ImVec2> drag;
    const BarPointer press = pointer(press_on_bar, true, c.focused, ImVec2(50, 10), ImVec2(50, 10));
    EXPECT_EQ(drag_step(drag, press), DragCommand::none) << c.what;
    ASSERT_TRUE(drag) << c.what;
    const BarPointer move = pointer(no_press, true, c.focused, ImVec2(50 + c.moved, 10));
    EXPECT_EQ(drag_step(drag, move), c.command) << c.what;
    EXPECT_EQ(drag.has_value(), c.still_pending) << c.what;
  }
}

TEST(BarDrag, FocusThenMoveWhileHeldAndReleaseDrops) {
  std::optional<ImVec2> drag;
  (void)drag_step(drag, pointer(press_on_bar, true, false, ImVec2(10, 10)));  // no origin: the position
  // Unfocused, a 10-point move asks for focus and leaves the drag pending.
  EXPECT_EQ(drag_step(drag, pointer(no_press, true, false, ImVec2(20, 10))), DragCommand::focus);
  // Once focused, the still-pending drag, 11 points from its press, starts the move.
  EXPECT_EQ(drag_step(drag, pointer(no_press, true, true, ImVec2(21, 10))), DragCommand::start_move);
  EXPECT_FALSE(drag);

  (void)drag_step(drag, pointer(press_on_bar, true, true, std::nullopt, ImVec2(10, 10)));
  // Even 30 points away there is no command, because the button is already up.
  EXPECT_EQ(drag_step(drag, pointer(no_press, false, true, ImVec2(40, 10))), DragCommand::none);
  EXPECT_FALSE(drag);  // released before moving: dropped

  (void)drag_step(drag, pointer(press_on_bar, true, true, std::nullopt));  // nothing known: no drag
  EXPECT_FALSE(drag);
  (void)drag_step(drag, pointer(press_elsewhere, true, true, ImVec2(1, 1)));  // not on the bar
  EXPECT_FALSE(drag);
}

}  // namespace
}  // namespace trovik

namespace trovik {
namespace {

// A band shorter than six rows grows to bottom − top = 5, adding at least as many rows above as
// below. The top stays within 1..7, with the bottom set 5 below it when clamped. A well inverted
// by more than one row is returned unchanged.
TEST(SkinBar, TextBandAroundAFlatWell) {
  struct Case {
    std::uint32_t top, bottom;
    BarTextBand band;
  };
  const Case cases[] = {
      {4, 9, {4, 9}},     // six rows or more: the well itself
      {3, 10, {3, 10}},
      {5, 9, {4, 9}},     // five rows: one more above
      {6, 8, {4, 9}},     // three rows: two above
      {6, 6, {3, 8}},     // one row: three above
      {9, 9, {6, 11}},
      {6, 5, {3, 8}},     // upside down by one row: still padded
      {5, 4, {2, 7}},
      {5, 2, {5, 2}},     // upside down by more: as it is
      {2, 4, {1, 6}},     // no room above: from row 1
      {2, 3, {1, 6}},
      {11, 12, {7, 12}},  // never starting below row 7
      {12, 12, {7, 12}},
  };
  // Each case sets only the first well's rows; every other StripWells field keeps its default.
  for (const Case& c : cases) {
    StripWells w;
    w.w1_top = c.top;
    w.w1_bottom = c.bottom;
    EXPECT_EQ(bar_text_band(w), c.band) << c.top << ".." << c.bottom;
  }
}

// Expected values are written as doubled strip spans. The touching wells' joint is 2 × (165 − 152)
// + 6 = 32, and the first end is 680 − 62 − 26 − 144 − 32 = 416. Moving the second well to
// 130..160, apart from the first well's 117, shrinks the joint to 2 × 12 = 24 and the 26 term to
// 10.
TEST(SkinBar, SlicesForTouchingAndApartWells) {
  const StripWells touching;  // the default wells: 78..117 and 0..152
  const StripSlices t = strip_slices(touching, 0, 680);
  EXPECT_EQ(t.joint, 2 * (165 - 152) + 6);
  EXPECT_EQ(t.e1, 680 - 62 - 26 - 144 - 32);
  EXPECT_EQ(t.well2, t.e1 + 32);
  EXPECT_EQ(t.tail, 618);
  EXPECT_EQ(t.border, 2 * 75);
  StripWells apart;
  apart.w2_left = 130;
  apart.w2_right = 160;
  const StripSlices a = strip_slices(apart, 0, 680);
  EXPECT_EQ(a.joint, 2 * (130 - 117 - 1));
  EXPECT_EQ(a.e1, 680 - 62 - 10 - 144 - 24);
}

// The loop is the text followed by the seven-cell "  ***  " gap, so "abcdef" gives 13 cells, and
// the window steps one cell per 0.22 s. After 7 steps it shows cells 7..9, " **". After 12 steps
// it shows cell 12 and then cells 0 and 1, " ab". Text that fits, and a screenshot, both show from
// the start.
TEST(SkinBar, SummaryMarqueeStepsEveryQuarterSecondish) {
  EXPECT_EQ(skin_summary("A   \u00b7   B   \u00b7   C"), "A  ***  B  ***  C");
  EXPECT_EQ(marquee_cells("abc", 5, false, 3.0), "abc");
  EXPECT_EQ(marquee_cells("abcdef", 3, true, 3.0), "abc");  // still for a screenshot
  EXPECT_EQ(marquee_cells("abcdef", 3, false, 0.0), "abc");
  EXPECT_EQ(marquee_cells("abcdef", 3, false, 0.23), "bcd");
  EXPECT_EQ(marquee_cells("abcdef", 3, false, 0.22 * 7 + 0.01), " **");  // into the "  ***  " gap
  EXPECT_EQ(marquee_cells("abcdef", 3, false, 0.22 * 12 + 0.01), " ab");  // wraps round the loop
  EXPECT_EQ(marquee_cells("\u00e5\u00f6\u00e4xyz", 2, true, 0), "\u00e5\u00f6");  // characters, not bytes
}

}  // namespace
}  // namespace trovik
