// The menu's row painter in a window-less frame: highlight colours, the mark
// and the arrow, dimmed rows that never react, clicks on release.

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "src/shade/ui/menu_entry.h"
#include "src/image/palette.h"
#include "tests/src/shade_ui/ui_test_support.h"

namespace trovik {
namespace {

using testing::DrawRig;
using testing::Raster;
using testing::TextBox;

using testing::kClassic;
using testing::kClassicInks;
// Pixels where nothing was painted read as opaque black in the raster.
const Rgba kBlack{0, 0, 0, 255};

// The row lies at (100, 40) - (270, 60).
const ImVec2 kRowAt(100, 40);
// With the row at x 100 this width makes it span 100 to 270; kOnRow lies inside it and kAway lies
// outside the frame.
constexpr float kWidth = 170;
const ImVec2 kOnRow(180, 50);
const ImVec2 kAway(-100, -100);

// What one drawn frame gives back: the row's response and the painted pixels and text boxes.
struct Drawn {
  RowResponse response;
  Raster raster;
};

// entry draws a menu_entry row, and dimmed draws a disabled scoped_ui row.
enum class Kind { entry, dimmed };

// Runs one frame of the rig with the pointer at a point and the button held or not, then paints
// it. Successive calls on the same rig are successive frames, so a press in one call and a release
// in the next form a click.
Drawn draw(DrawRig& rig, Kind kind, ImVec2 pointer, bool held, Check check = Check::none, bool arrow = false,
           bool selected = false, std::string_view value = "1\u00d7") {
  RowResponse response;
  ImDrawData* data = rig.frame(
      [&](GuiContext& gui) {
        const MenuLook look = menu_look(kClassic, kClassicInks, gui);
        ImGui::SetCursorScreenPos(kRowAt);
        if (kind == Kind::entry) {
          response = menu_entry(look, kWidth, check, "size", value, arrow, selected);
        } else {
          response = scoped_ui(look, kWidth, Enabled::no, "show the QR");
        }
      },
      pointer, held);
  return {response, rig.paint(data)};
}

// Picks out texts by their exact colour, which is how the tests tell label, value, mark and note
// apart.
std::vector<TextBox> boxes_in(const Raster& raster, ImU32 colour) {
  std::vector<TextBox> out;
  for (const TextBox& box : raster.text())
    if (box.colour == colour) out.push_back(box);
  return out;
}

// Starts high, so an empty list gives 1e9 and fails the position checks below it.
float left_of(const std::vector<TextBox>& boxes) {
  float x = 1e9f;
  for (const TextBox& box : boxes) x = std::min(x, box.min.x);
  return x;
}
float right_of(const std::vector<TextBox>& boxes) {
  float x = -1e9f;
  for (const TextBox& box : boxes) x = std::max(x, box.max.x);
  return x;
}

// Label left at 100 + 20 = 120, value right edge at 270 − 8 = 262.
TEST(MenuEntry, PlainRowHasNoFillTextInFgAndTheValueInDim) {
  DrawRig rig;
  const Drawn d = draw(rig, Kind::entry, kAway, false);
  EXPECT_FALSE(d.response.hovered);
  EXPECT_EQ(d.raster.at(150, 50), kBlack);
  const auto label = boxes_in(d.raster, im_colour(kClassic.fg));
  const auto value = boxes_in(d.raster, im_colour(kClassic.dim));
  ASSERT_FALSE(label.empty());
  ASSERT_FALSE(value.empty());
  EXPECT_NEAR(left_of(label), 120, 1.5);   // label at left + 20
  EXPECT_NEAR(right_of(value), 262, 1.5);  // value ends at right - 8
}

// Hover alone, selection alone and both give the same fill; y 60 is the first row below the
// 20-point row that starts at 40.
TEST(MenuEntry, HoveredAndSelectedRowsFillWithTheSelection) {
  DrawRig rig;
  const ImU32 on = im_colour(kClassic.sel_fg);
  // sel_fg × 0.7 on all four channels, rounded: 255 → 179.
  const ImU32 value = im_colour(Rgba{179, 179, 179, 179});
  for (const auto& [pointer, selected] : {std::pair{kOnRow, false}, std::pair{kAway, true}, std::pair{kOnRow, true}}) {
    const Drawn d = draw(rig, Kind::entry, pointer, false, Check::none, true, selected);
    EXPECT_EQ(d.raster.at(150, 50), kClassic.sel);
    EXPECT_EQ(d.raster.at(100, 40), kClassic.sel) << "square corners";
    EXPECT_EQ(d.raster.at(269, 59), kClassic.sel);
    EXPECT_EQ(d.raster.at(150, 60), kBlack) << "20 points high";
    EXPECT_FALSE(boxes_in(d.raster, on).empty());
    EXPECT_FALSE(boxes_in(d.raster, value).empty());
  }
}

// The mark and the arrow add text boxes without moving the label, so its left edge stays at 120.
TEST(MenuEntry, MarkAndArrowKeepTheLabelInPlace) {
  DrawRig rig;
  const ImU32 fg = im_colour(kClassic.fg);
  const auto plain = boxes_in(draw(rig, Kind::entry, kAway, false, Check::off, false, false, "").raster, fg);
  const auto marked = boxes_in(draw(rig, Kind::entry, kAway, false, Check::on, true, false, "").raster, fg);
  ASSERT_FALSE(plain.empty());
  // "✔" centred on left + 10, "⏵" ending at right - 8; "size" still at left + 20.
  EXPECT_NEAR(left_of(plain), 120, 1.5);
  EXPECT_LT(left_of(marked), 112);
  EXPECT_LE(right_of(marked), 262.5f);
  EXPECT_GT(right_of(marked), 255);
  EXPECT_GT(marked.size(), plain.size() + 1);
}

// The value is aligned to the right, so a long one grows leftwards past 120 instead of being cut.
TEST(MenuEntry, ValueIsNotCutAndMayRunIntoTheLabel) {
  DrawRig rig;
  const Drawn d = draw(rig, Kind::entry, kAway, false, Check::none, true, false,
                       "a value far longer than the row it stands in");
  const auto value = boxes_in(d.raster, im_colour(kClassic.dim));
  EXPECT_LT(left_of(value), 120) << "reaches past the label's start";
  EXPECT_NEAR(right_of(value), 248, 1.5);  // right - 8 - 14 for the arrow
}

// Pressing gives no click; the following frame, with the button released over the row, does, and
// it reports the row's top y of 40.
TEST(MenuEntry, ClicksOnRelease) {
  DrawRig rig;
  EXPECT_FALSE(draw(rig, Kind::entry, kOnRow, false).response.clicked);
  EXPECT_FALSE(draw(rig, Kind::entry, kOnRow, true).response.clicked);
  const Drawn released = draw(rig, Kind::entry, kOnRow, false);
  EXPECT_TRUE(released.response.clicked);
  EXPECT_FLOAT_EQ(released.response.top, kRowAt.y);
}

// The button is pressed and released over the row across frames, yet the row neither highlights
// nor clicks, and its text alpha stays under 255.
TEST(MenuEntry, ADimmedRowNeverHighlightsOrClicks) {
  DrawRig rig;
  for (bool held : {false, true, false, true, false}) {
    const Drawn d = draw(rig, Kind::dimmed, kOnRow, held);
    EXPECT_FALSE(d.response.clicked);
    EXPECT_FALSE(d.response.hovered);
    EXPECT_EQ(d.raster.at(150, 50), kBlack);
    ASSERT_FALSE(d.raster.text().empty());
    for (const TextBox& box : d.raster.text()) {
      EXPECT_LT(box.colour >> IM_COL32_A_SHIFT, 255U) << "faded by the disabled opacity";
    }
  }
  // What follows a dimmed row is not dimmed.
  const Drawn after = draw(rig, Kind::entry, kAway, false);
  EXPECT_FALSE(boxes_in(after.raster, im_colour(kClassic.fg)).empty());
}

// The separator is 6 points high from y 40, with its line at 43; the note follows below y 46,
// indented by 20 like a label.
TEST(MenuEntry, SeparatorAndNote) {
  DrawRig rig;
  const Raster r = rig.paint(rig.frame([&](GuiContext& gui) {
    const MenuLook look = menu_look(kClassic, kClassicInks, gui);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::SetCursorScreenPos(kRowAt);
    ImGui::BeginGroup();
    menu_separator(look, kWidth);
    settings_note(look, kWidth, "built in");
    ImGui::EndGroup();
    ImGui::PopStyleVar();
  }));
  EXPECT_EQ(r.at(150, 43), kClassic.bg);  // a 1-point line in the middle of 6
  EXPECT_EQ(r.at(150, 41), kBlack);
  EXPECT_EQ(r.at(150, 45), kBlack);
  const auto note = boxes_in(r, im_colour(kClassic.dim));
  ASSERT_FALSE(note.empty());
  EXPECT_NEAR(left_of(note), 120, 1.5);
  EXPECT_GT(note.front().min.y, 46);
}

// Each ink gets a distinct value from 1 to 5, so every look field can be traced to the one ink it
// was taken from.
TEST(MenuLook, EachTextTakesItsInkOnTheFillItLiesOn) {
  DrawRig rig;
  const Palette& p = kClassic;
  TextInks inks = kClassicInks;
  inks.btn.fg = rgb(0x000001);
  inks.btn.dim = rgb(0x000002);
  inks.sel.sel_fg = rgb(0x000003);
  inks.panel.fg = rgb(0x000004);
  inks.well.fg = rgb(0x000005);
  const MenuLook look = menu_look(p, inks, rig.gui());
  EXPECT_EQ(look.text, inks.btn.fg);  // on the window's face
  EXPECT_EQ(look.weak, inks.btn.dim);
  EXPECT_EQ(look.on, inks.sel.sel_fg);  // on a highlighted row
  EXPECT_EQ(look.list_text, inks.panel.fg);  // in the skins list
  EXPECT_EQ(look.field_text, inks.well.fg);  // in the model field
  EXPECT_EQ(look.face, p.btn);
  EXPECT_EQ(look.fill, p.sel);
}

}  // namespace
}  // namespace trovik
