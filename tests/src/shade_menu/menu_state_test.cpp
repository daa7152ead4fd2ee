// The menu windows without a window: placement at the monitor's edges, the
// hover delay that opens a section, the close rules and the wake-ups they
// need.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "src/shade/ui/menu_state.h"

namespace trovik {
namespace {

// EXPECT_FLOAT_EQ allows a few ulps of rounding in each coordinate, not an exact match.
void expect_point(ImVec2 got, ImVec2 want) {
  EXPECT_FLOAT_EQ(got.x, want.x);
  EXPECT_FLOAT_EQ(got.y, want.y);
}

struct MainPlacement {
  const char* name;
  ImVec2 anchor;
  std::optional<ImVec2> measured;
  std::optional<ImVec2> monitor;
  ImVec2 want;
};

// The window is 170 by 134 on a 1280 by 800 monitor. It fits while anchor.x + 170 <= 1280; at 1111
// it flips left to 1111 - 170 = 941. Past the bottom it is pushed up rather than flipped: 800 -
// 134 = 666. A flip below x 0 clamps to 0, as 100 - 170 does on a 200-wide monitor. With no
// monitor or no measured size, the anchor is used as given.
TEST(MenuPlacement, MainWindowFlipsLeftAndPushesUpAtTheMonitorEdges) {
  const ImVec2 monitor(1280, 800);
  const ImVec2 size(170, 134);
  const MainPlacement cases[] = {
      {"room on both axes", {100, 50}, size, monitor, {100, 50}},
      {"unknown monitor", {1200, 780}, size, std::nullopt, {1200, 780}},
      {"first frame, not measured yet", {1200, 780}, std::nullopt, monitor, {1200, 780}},
      {"exactly touching the right edge", {1110, 50}, size, monitor, {1110, 50}},
      {"one point past the right edge", {1111, 50}, size, monitor, {941, 50}},
      {"past the right edge near x 0", {100, 50}, size, ImVec2(200, 800), {0, 50}},
      {"past the bottom", {100, 700}, size, monitor, {100, 666}},
      {"taller than the monitor", {100, 50}, ImVec2(170, 900), monitor, {100, 0}},
      {"bottom-right corner", {1250, 790}, size, monitor, {1080, 666}},
  };
  for (const MainPlacement& c : cases) {
    SCOPED_TRACE(c.name);
    expect_point(main_window_position(c.anchor, c.measured, c.monitor), c.want);
  }
}

struct SectionPlacement {
  const char* name;
  ImVec2 main;
  float row_y;
  ImVec2 size;
  std::optional<ImVec2> monitor;
  ImVec2 want;
};

// Right placement is main.x + 170 - 3 and main.y + row_y - 4: (100 + 167, 50 + 24 - 4) = (267,
// 70). On the left it overlaps by 3 as well, 1000 + 3 - 310 = 693, clamped at 0. Past the bottom,
// 600 + 84 - 4 + 200 exceeds 800, so y becomes 800 - 200 = 600. A window taller than the monitor
// sits at 0.
TEST(MenuPlacement, SectionWindowOverlapsTheMainWindowAndFlipsToItsLeft) {
  const ImVec2 monitor(1280, 800);
  const SectionPlacement cases[] = {
      // Beside the main window, 3 points over it, 4 above the row.
      {"right of the main window", {100, 50}, 24, {210, 110}, monitor, {267, 70}},
      {"no monitor known", {1100, 700}, 84, {310, 200}, std::nullopt, {1267, 780}},
      {"past the right edge: on the left", {1000, 50}, 4, {310, 200}, monitor, {693, 50}},
      {"on the left, clamped at 0", {100, 50}, 4, {310, 200}, ImVec2(400, 800), {0, 50}},
      {"past the bottom", {100, 600}, 84, {310, 200}, monitor, {267, 600}},
      {"taller than the monitor", {100, 10}, 4, {210, 900}, monitor, {267, 0}},
  };
  for (const SectionPlacement& c : cases) {
    SCOPED_TRACE(c.name);
    // 170 is the main window's width that the section is placed against.
    expect_point(section_window_position(c.main, 170, c.row_y, c.size, c.monitor), c.want);
  }
}

// One frame of the main window's rows: clicked and hovered rows at a time.
struct Step {
  double now;
  std::optional<MenuSection> clicked;
  std::optional<MenuSection> hovered;
  std::optional<MenuSection> open_after;        // the open section after the frame
  std::optional<MenuSection> waiting_after;     // hover_section after the frame
};

// Each section's row lies 20 points below the previous one, starting at 4, so each row has its own
// y to check against.
std::optional<SectionRow> row(std::optional<MenuSection> section) {
  if (!section) return std::nullopt;
  return SectionRow{*section, 4 + 20 * static_cast<float>(*section)};
}

// One MenuState runs through all the steps, so each frame sees the hover timing left by the frames
// before it.
void run_steps(const std::vector<Step>& steps) {
  MenuState state;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "frame " << i << " at " << steps[i].now);
    choose_section(state, row(steps[i].clicked), row(steps[i].hovered), steps[i].now);
    const std::optional<MenuSection> open =
        state.section ? std::optional(state.section->section) : std::nullopt;
    EXPECT_EQ(open, steps[i].open_after);
    EXPECT_EQ(state.hover_section, steps[i].waiting_after);
    if (state.section) {
      // The open section keeps the y of the row that opened it.
      EXPECT_FLOAT_EQ(state.section->row_y, row(state.section->section)->y);
    }
  }
}

constexpr auto kSkin = MenuSection::skin;
constexpr auto kSize = MenuSection::size;
constexpr auto kVoice = MenuSection::voice;
constexpr std::nullopt_t kNone = std::nullopt;

TEST(MenuHover, ASectionOpensOnceTheRowWasHoveredForTheDelay) {
  // The delay is 0.15 s from the first hovered frame: at 1.149 nothing opens, at 1.151 size opens
  // and the waiting row clears.
  run_steps({{1.00, kNone, kSize, kNone, kSize},
             {1.10, kNone, kSize, kNone, kSize},
             {1.149, kNone, kSize, kNone, kSize},
             {1.151, kNone, kSize, kSize, kNone},
             // Hovering the open section waits for nothing.
             {1.20, kNone, kSize, kSize, kNone}});
}

TEST(MenuHover, AnotherRowRestartsTheDelay) {
  // Switching rows at 1.10 restarts the clock, so voice opens only after 1.25.
  run_steps({{1.00, kNone, kSkin, kNone, kSkin},
             {1.10, kNone, kVoice, kNone, kVoice},
             // 0.15 s after the first row, 0.1 s after the second: not yet.
             {1.20, kNone, kVoice, kNone, kVoice},
             {1.251, kNone, kVoice, kVoice, kNone}});
}

TEST(MenuHover, LeavingTheRowsForgetsTheWaitingRow) {
  // A frame with no hovered row drops the wait; hovering again at 1.20 starts anew, so skin opens
  // after 1.35.
  run_steps({{1.00, kNone, kSkin, kNone, kSkin},
             {1.10, kNone, kNone, kNone, kNone},
             {1.20, kNone, kSkin, kNone, kSkin},
             {1.30, kNone, kSkin, kNone, kSkin},
             {1.351, kNone, kSkin, kSkin, kNone}});
}

TEST(MenuHover, AClickOpensAtOnceAndAnOpenSectionStaysUntilReplaced) {
  // A click opens with no delay. Frames with no hover keep the open section, even 3.8 s later, and
  // only a click on another row replaces it.
  run_steps({{1.00, kSkin, kNone, kSkin, kNone},
             {1.05, kNone, kNone, kSkin, kNone},
             {1.10, kNone, kSize, kSkin, kSize},
             // A click on the open row changes nothing; the hovered one waits on.
             {1.12, kSkin, kNone, kSkin, kNone},
             {1.20, kVoice, kNone, kVoice, kNone},
             {5.00, kNone, kNone, kVoice, kNone}});
}

// A section opened in place of another starts with no size, so its window is measured afresh.
TEST(MenuHover, ANewlyOpenedSectionIsMeasuredAfresh) {
  MenuState state;
  choose_section(state, row(kSkin), kNone, 1.0);
  state.section->size = ImVec2(210, 300);
  choose_section(state, row(kSize), kNone, 1.1);
  ASSERT_TRUE(state.section);
  EXPECT_FALSE(state.section->size);
}

struct FocusStep {
  double now;
  bool focused;
  bool close_requested;
  MenuFate want;
};

// A fresh state per sequence: had_focus starts false, so only steps that are focused arm the grace
// timer.
void run_focus(const std::vector<FocusStep>& steps) {
  MenuState state;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "frame " << i << " at " << steps[i].now);
    EXPECT_EQ(menu_fate(state, steps[i].close_requested, steps[i].focused, steps[i].now), steps[i].want);
  }
}

TEST(MenuClose, FocusLostForMoreThanAQuarterSecondCloses) {
  // The grace counts from the last focused frame at 1.0: at 1.25 it is exactly 0.25 and stays, at
  // 1.26 it closes.
  run_focus({{1.0, true, false, MenuFate::stays},
             {1.1, false, false, MenuFate::stays},
             {1.25, false, false, MenuFate::stays},
             {1.26, false, false, MenuFate::closes}});
}

TEST(MenuClose, RegainedFocusRestartsTheGrace) {
  // Focus at 1.24 moves the start: 1.45 is 0.21 later and stays, 1.5 is 0.26 later and closes.
  run_focus({{1.0, true, false, MenuFate::stays},
             {1.2, false, false, MenuFate::stays},
             {1.24, true, false, MenuFate::stays},
             {1.45, false, false, MenuFate::stays},
             {1.5, false, false, MenuFate::closes}});
}

TEST(MenuClose, AMenuThatNeverHadFocusStaysUntilAskedToClose) {
  run_focus({{1.0, false, false, MenuFate::stays},
             {30.0, false, false, MenuFate::stays},
             {31.0, false, true, MenuFate::closes}});
}

TEST(MenuClose, ACloseRequestClosesEvenWithFocus) { run_focus({{1.0, true, true, MenuFate::closes}}); }

TEST(MenuClose, APressInTheBarClosesTheMenuOtherInputDoesNot) {
  std::optional<MenuState> menu;
  open_menu(menu, ImVec2(10, 20));
  // A key press and a pointer release are not presses in the bar, so the menu stays open.
  const std::vector<GuiEvent> quiet{KeyPress{.key = Key::a, .mods = {}, .repeat = false},
                                    PointerEvent{.button = PointerButton::primary, .pressed = false, .clicks = 1, .pos = {}}};
  EXPECT_EQ(close_menu_on_bar_press(menu, quiet), FieldEdit::none);
  ASSERT_TRUE(menu);
  // Any pointer press closes the menu, the secondary button included, and a second call on a
  // closed menu does nothing.
  const std::vector<GuiEvent> press{
      PointerEvent{.button = PointerButton::secondary, .pressed = true, .clicks = 1, .pos = {}}};
  EXPECT_EQ(close_menu_on_bar_press(menu, press), FieldEdit::none);
  EXPECT_FALSE(menu);
  EXPECT_EQ(close_menu_on_bar_press(menu, press), FieldEdit::none);  // closed stays closed
  EXPECT_FALSE(menu);

  // A menu closed while its model field holds an edit says so.
  open_menu(menu, ImVec2(10, 20));
  menu->model_edited = true;
  EXPECT_EQ(close_menu_on_bar_press(menu, quiet), FieldEdit::none);
  // A pending model-field edit is reported only when the press actually closes the menu.
  EXPECT_EQ(close_menu_on_bar_press(menu, press), FieldEdit::pending);
  EXPECT_FALSE(menu);
}

TEST(MenuClose, OpeningReplacesAnOpenMenuWithAFreshOne) {
  std::optional<MenuState> menu;
  open_menu(menu, ImVec2(10, 20));
  menu->had_focus = true;
  menu->main_size = ImVec2(170, 134);
  menu->section = OpenSection{MenuSection::voice, 84, ImVec2(310, 200)};
  menu->hover_section = MenuSection::skin;
  menu->hover_since = 3;
  // Reopening resets every piece of state and keeps only the new anchor.
  open_menu(menu, ImVec2(300, 5));
  ASSERT_TRUE(menu);
  EXPECT_FALSE(menu->had_focus);
  EXPECT_FALSE(menu->main_size);
  EXPECT_FALSE(menu->section);
  EXPECT_FALSE(menu->hover_section);
  EXPECT_EQ(menu->hover_since, 0);
  expect_point(menu->anchor, ImVec2(300, 5));
}

TEST(MenuWake, TimersAskForTheFrameThatDecides) {
  MenuState state;
  EXPECT_FALSE(menu_wake_after(state, false, 1.0));
  state.hover_section = MenuSection::size;
  state.hover_since = 1.0;
  // The waiting hover started at 1.0 and opens at 1.15, so from 1.05 the wake comes in 0.10 s.
  EXPECT_NEAR(*menu_wake_after(state, true, 1.05), 0.10, 1e-9);
  state.hover_section.reset();
  state.had_focus = true;
  state.last_focus = 2.0;
  EXPECT_FALSE(menu_wake_after(state, true, 2.0)) << "nothing to wait for while focused";
  // Focus was last seen at 2.0; the wake must land after the 0.25 s grace, which the next line
  // checks.
  const std::optional<double> wake = menu_wake_after(state, false, 2.1);
  ASSERT_TRUE(wake);
  // The woken frame must find the grace time passed.
  MenuState later = state;
  EXPECT_EQ(menu_fate(later, false, false, 2.1 + *wake), MenuFate::closes);
}

TEST(MenuSections, NamesWidthsAndTitles) {
  // The tables follow the order of kMenuSections; each title is "trovik menu " plus the section's
  // name.
  const char* names[] = {"skin", "size", "phone", "agents", "voice"};
  const float widths[] = {210, 110, 220, 210, 310};
  for (std::size_t i = 0; i < std::size(kMenuSections); ++i) {
    EXPECT_EQ(section_name(kMenuSections[i]), names[i]);
    EXPECT_EQ(section_width(kMenuSections[i]), widths[i]);
    EXPECT_EQ(section_title(kMenuSections[i]), std::string("trovik menu ") + names[i]);
  }
}

}  // namespace
}  // namespace trovik
