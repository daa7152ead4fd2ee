/*
 * Tests the shade UI's paint helpers: age text, conversion of premultiplied colours to ImGui's
 * straight alpha, channel scaling, bevels and bevel buttons. Bevels and buttons are drawn in a
 * DrawRig frame and read back as rasterised pixels and glyphs. bevel_button_look is checked as a
 * table over latched, enabled, hovered and held, with inks from marked so each expected label
 * shows which fill's ink it takes. run_button draws one 60-wide button at (100, 40) per frame, and
 * a click needs a held frame followed by a released one on the same rig.
 */
#include "src/shade/ui/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/src/shade_ui/ui_test_support.h"

namespace trovik {
namespace {

using testing::DrawRig;

using testing::kClassic;
using testing::kClassicInks;

// Inks told apart by the fill they are for, so that a table shows which
// fill's ink a label takes.
Inks marked(std::uint32_t fill) {
  // Each of the eight inks ORs its slot number 1..8 into the fill's high bits, so the panel's
  // second ink is 0x100002 and no two inks collide.
  return {rgb(fill | 1), rgb(fill | 2), rgb(fill | 3), rgb(fill | 4),
          rgb(fill | 5), rgb(fill | 6), rgb(fill | 7), rgb(fill | 8)};
}
const TextInks kMarked{.panel = marked(0x100000), .btn = marked(0x200000), .edge = marked(0x300000),
                       .well = marked(0x400000), .bg = marked(0x500000), .sel = marked(0x600000)};

// Seconds are floored (59.9 gives 59s), shown as minutes from 60, and as hours with two-digit
// minutes from 3600, with no day unit above that. Negative, NaN and negative-infinite ages read
// 0s. Positive infinity clamps instead of overflowing.
TEST(AgeText, CountsSecondsMinutesAndHoursWithoutDays) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0s"},          {59.9, "59s"},         {60, "1m"},
      {3599, "59m"},      {3600, "1h 00m"},      {3660, "1h 01m"},
      {86400, "24h 00m"}, {90000, "25h 00m"},    {-5, "0s"},
      {std::nan(""), "0s"},
      {-std::numeric_limits<double>::infinity(), "0s"},
      {std::numeric_limits<double>::infinity(), "2562047788015215h 30m"},  // saturates at the 64-bit limit
  };
  for (const Case& c : cases) EXPECT_EQ(age_text(c.seconds), c.text) << c.seconds;
}

// Each colour channel is divided back out by alpha, 10 × 255 / 10 = 255. Opaque colours pass
// unchanged, and zero alpha yields zero instead of a division by zero.
TEST(Colours, PremultipliedGoToImGuiAsStraightAlpha) {
  // The card header's hover wash: (10, 10, 10, 10) premultiplied is white at alpha 10.
  EXPECT_EQ(im_colour({10, 10, 10, 10}), IM_COL32(255, 255, 255, 10));
  EXPECT_EQ(im_colour({0x7c, 0xff, 0x4a, 255}), IM_COL32(0x7c, 0xff, 0x4a, 255));
  EXPECT_EQ(im_colour({0, 0, 0, 0}), IM_COL32(0, 0, 0, 0));
  EXPECT_EQ(im_colour({0, 0, 0, 160}), IM_COL32(0, 0, 0, 160));
}

// Alpha is scaled along with the colours, and results clamp at 255 (200 × 2 gives 255). The
// default rounding matches nearest for these inputs. lightened moves each channel 15 % toward 255
// and drops the fraction: 0 gives 38.25, so 38, and 100 gives 123.25, so 123.
TEST(Colours, ScalingTakesAllFourChannels) {
  // dim #8a919b × 0.6 with rounding: 138 → 83.3, 145 → 87.5, 155 → 93.5, 255 → 153.5.
  EXPECT_EQ(scaled_all(kClassic.dim, 0.6f, Rounding::nearest), (Rgba{83, 87, 93, 153}));
  // lcd #7cff4a × 0.8 + 0.5: 124 → 99.7, 255 → 204.5, 74 → 59.7.
  EXPECT_EQ(scaled_all(kClassic.lcd, 0.8f, Rounding::nearest), (Rgba{99, 204, 59, 204}));
  EXPECT_EQ(scaled_all(kClassic.lcd, 0.8f), (Rgba{99, 204, 59, 204}));
  EXPECT_EQ(scaled_all({200, 100, 0, 255}, 2.0f), (Rgba{255, 200, 0, 255}));
  EXPECT_EQ(lightened({0, 100, 255, 255}, 0.15f), (Rgba{38, 123, 255, 255}));
}

// Paints one bevel at (10, 10) and reads its pixels.
testing::Raster paint_bevel(DrawRig& rig, ImVec2 min, ImVec2 max, bool raised) {
  // rig.frame returns the frame's draw data and rig.paint rasterises it, so the raster holds only
  // this bevel over black.
  return rig.paint(rig.frame([&](GuiContext&) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (raised) {
      draw_bevel_raised(painter, min, max, kClassic, kClassic.btn);
    } else {
      draw_bevel(painter, min, max, kClassic.edge, kClassic.well_dark, kClassic.well);
    }
  }));
}

// A 6 × 4 bevel covers x 10..15 and y 10..13. Top and left take the dark colour, and bottom and
// right take the edge colour. The top-right and bottom-left corners also take the edge colour, so
// the bottom and right edges are drawn over the dark ones.
TEST(DrawBevel, EdgesAndTheCornerRule) {
  DrawRig rig;
  const testing::Raster r = paint_bevel(rig, {10, 10}, {16, 14}, false);
  EXPECT_EQ(r.at(12, 12), kClassic.well);       // inside
  EXPECT_EQ(r.at(12, 10), kClassic.well_dark);  // top
  EXPECT_EQ(r.at(10, 12), kClassic.well_dark);  // left
  EXPECT_EQ(r.at(10, 10), kClassic.well_dark);  // top-left corner
  EXPECT_EQ(r.at(12, 13), kClassic.edge);       // bottom
  EXPECT_EQ(r.at(15, 12), kClassic.edge);       // right
  EXPECT_EQ(r.at(15, 10), kClassic.edge);       // top-right corner takes the bottom-right colour
  EXPECT_EQ(r.at(10, 13), kClassic.edge);       // and so does bottom-left
  EXPECT_EQ(r.at(16, 12), (Rgba{0, 0, 0, 255}));  // nothing outside
}

// With a single row, top and bottom both lie on y 10, and the bottom edge's colour is what
// remains.
TEST(DrawBevel, OnePixelHighTheBottomEdgeCoversTheTop) {
  DrawRig rig;
  const testing::Raster r = paint_bevel(rig, {10, 10}, {16, 11}, false);
  for (int x = 10; x < 16; ++x) EXPECT_EQ(r.at(x, 10), kClassic.edge) << x;
}

// A raised bevel has btnedge along the top, edge down the left (over the top-left corner), bg
// along the bottom and right, and btn inside.
TEST(DrawBevel, RaisedHasBtnedgeOnTopEdgeOnTheLeftAndBgBelow) {
  DrawRig rig;
  const testing::Raster r = paint_bevel(rig, {10, 10}, {20, 20}, true);
  EXPECT_EQ(r.at(15, 15), kClassic.btn);
  EXPECT_EQ(r.at(15, 10), kClassic.btnedge);
  EXPECT_EQ(r.at(10, 10), kClassic.edge);  // the left edge comes after the top
  EXPECT_EQ(r.at(10, 15), kClassic.edge);
  EXPECT_EQ(r.at(15, 19), kClassic.bg);
  EXPECT_EQ(r.at(19, 10), kClassic.bg);
}

// Hover turns the fill to edge with that fill's hi ink. Holding sinks the button onto panel, and
// the fourth field is 1 for every sunken look. Latched buttons show the panel's lcd ink whether
// hovered or not. Disabled buttons ignore hover and hold and take the panel's dim ink scaled by
// 0.6, rounded to nearest.
TEST(BevelButtonLook, EveryStateWithItsLabelInItsFacesInk) {
  const Palette& p = kClassic;
  const TextInks& i = kMarked;
  const Rgba faded = scaled_all(i.panel.dim, 0.6f, Rounding::nearest);
  struct Case {
    Latched latched;
    Enabled enabled;
    bool hovered, held;
    ButtonLook look;
  };
  const Case cases[] = {
      {Latched::no, Enabled::yes, false, false, {false, p.btn, i.btn.fg, 0}},
      {Latched::no, Enabled::yes, true, false, {false, p.edge, i.edge.hi, 0}},
      {Latched::no, Enabled::yes, true, true, {true, p.panel, i.panel.hi, 1}},     // pressed keeps the hover colour
      {Latched::no, Enabled::yes, false, true, {true, p.panel, i.panel.fg, 1}},    // held, pointer dragged off
      {Latched::yes, Enabled::yes, false, false, {true, p.panel, i.panel.lcd, 1}},
      {Latched::yes, Enabled::yes, true, false, {true, p.panel, i.panel.lcd, 1}},  // latched and hovered
      {Latched::no, Enabled::no, true, true, {false, p.panel, faded, 0}},    // disabled: no hover or press look
      {Latched::yes, Enabled::no, false, false, {false, p.panel, faded, 0}},
  };
  // On failure, the case prints as four digits: latched, enabled, hovered, held.
  for (const Case& c : cases) {
    EXPECT_EQ(bevel_button_look(p, i, c.latched, c.enabled, c.hovered, c.held), c.look)
        << static_cast<int>(c.latched) << static_cast<int>(c.enabled) << c.hovered << c.held;
  }
  // A built-in look's labels are its own colours.
  EXPECT_EQ(bevel_button_look(p, kClassicInks, Latched::no, Enabled::yes, true, false).label, p.hi);
  EXPECT_EQ(bevel_button_look(p, kClassicInks, Latched::no, Enabled::no, false, false).label,
            scaled_all(p.dim, 0.6f, Rounding::nearest));
}

struct ButtonRun {
  ButtonResponse response;
  testing::Raster raster;
};

// Each call is one frame on the same rig, with the pointer at pointer and the button held or not.
// ImGui state carries between calls, which is what lets a press and its release span two calls.
ButtonRun run_button(DrawRig& rig, std::string_view label, Enabled enabled, ImVec2 pointer, bool held) {
  ButtonResponse response;
  ImDrawData* data = rig.frame(
      [&](GuiContext& gui) {
        ImGui::SetCursorScreenPos(ImVec2(100, 40));
        response = bevel_button(gui, kClassic, kClassicInks, label, 60, Latched::no, enabled);
      },
      pointer, held);
  return {response, rig.paint(data)};
}

// Hover alone does not click. A held frame reports held and paints the sunken look, with a panel
// fill and a well_dark top edge. The release frame after it reports the click.
TEST(BevelButton, EnabledClicksOnRelease) {
  DrawRig rig;
  const ImVec2 on(130, 50);
  EXPECT_FALSE(run_button(rig, "SEND", Enabled::yes, on, false).response.clicked);
  const ButtonRun pressed = run_button(rig, "SEND", Enabled::yes, on, true);
  EXPECT_FALSE(pressed.response.clicked);
  EXPECT_TRUE(pressed.response.held);
  EXPECT_EQ(pressed.raster.at(130, 55), kClassic.panel);      // sunken fill
  EXPECT_EQ(pressed.raster.at(130, 40), kClassic.well_dark);  // sunken top edge
  EXPECT_TRUE(run_button(rig, "SEND", Enabled::yes, on, false).response.clicked);
}

// A disabled button still reports hover. Whatever the pointer does, it stays raised, with btnedge
// on top over a panel fill, and it never clicks.
TEST(BevelButton, DisabledNeverClicksAndKeepsPanelUnderThePointer) {
  DrawRig rig;
  const ImVec2 on(130, 50);
  for (bool held : {false, true, false, true, false}) {
    const ButtonRun run = run_button(rig, "SEND", Enabled::no, on, held);
    EXPECT_FALSE(run.response.clicked);
    EXPECT_TRUE(run.response.hovered);
    EXPECT_EQ(run.raster.at(130, 55), kClassic.panel);
    EXPECT_EQ(run.raster.at(130, 40), kClassic.btnedge);  // still raised
  }
}

// The rectangle is 60 × 20 at the cursor whatever the label. Every glyph of the wider label is
// clipped to x 100..160 and drawn in fg, because the button is idle.
TEST(BevelButton, AllocatesWidthByTwentyAndClipsTheLabelAtItsEdges) {
  DrawRig rig;
  const ButtonRun run = run_button(rig, "A LABEL FAR WIDER THAN SIXTY POINTS", Enabled::yes, {-100, -100}, false);
  EXPECT_EQ(run.response.min.x, 100);
  EXPECT_EQ(run.response.min.y, 40);
  EXPECT_EQ(run.response.max.x, 160);
  EXPECT_EQ(run.response.max.y, 60);
  ASSERT_FALSE(run.raster.text().empty());
  for (const testing::TextBox& box : run.raster.text()) {
    EXPECT_GE(box.min.x, 100);
    EXPECT_LE(box.max.x, 160);
    EXPECT_EQ(box.colour, im_colour(kClassic.fg));
  }
}

}  // namespace
}  // namespace trovik
