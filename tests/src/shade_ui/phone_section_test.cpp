// The panel's phone section in a headless frame: which view shows, where its
// square and buttons are, and what its clicks ask for.

#include <gtest/gtest.h>

#include "src/shade/ui/paint.h"
#include "src/shade/ui/phone_section.h"
#include "tests/src/shade_ui/ui_test_support.h"

namespace trovik {
namespace {

using testing::DrawRig;
using testing::glyph_count;
using testing::Raster;

using testing::kClassic;
using testing::kClassicInks;
// The network view's phone_url; the tests only compare it as copied.
const std::string kUrl = "http://192.168.1.20:7373/?t=0123456789abcdef0123456789abcdef";
const std::string kPairing = "https://relay.example/#pair.key";

struct SectionRun {
  Raster raster;
  PhoneSectionClicks clicks;
};

// Draws the section in an undecorated 680 × 260 window with no background at the origin, with the
// cursor at (0, 0). Section coordinates therefore equal screen coordinates, and the raster holds
// only what the section paints.
SectionRun run(DrawRig& rig, const PhoneSectionView& view, std::string& field, ImVec2 pointer = {-100, -100},
               bool held = false) {
  PhoneSectionClicks clicks;
  ImDrawData* data = rig.frame(
      [&](GuiContext& gui) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(680, 260));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::SetCursorScreenPos(ImVec2(0, 0));
        draw_phone_section(gui, view, field, clicks);
        ImGui::End();
      },
      pointer, held);
  return {rig.paint(data), clicks};
}

// A held frame and then a released one, because buttons report a click on release. Only the
// release frame's clicks are returned.
SectionRun click(DrawRig& rig, const PhoneSectionView& view, std::string& field, ImVec2 at) {
  (void)run(rig, view, field, at, true);
  return run(rig, view, field, at, false);
}

// The kind goes by priority: a pairing link beats a phone URL, which beats the link form, and with
// none of these the kind is none. Both QR views are 196 high, the form is 56 and none is 0.
TEST(PhoneSection, ViewFollowsWhatRuns) {
  PhoneSectionView v{.palette = kClassic, .inks = kClassicInks};
  EXPECT_EQ(phone_section_kind(v), PhoneSectionKind::none);
  v.show_link_form = true;
  EXPECT_EQ(phone_section_kind(v), PhoneSectionKind::link_form);
  v.phone_url = kUrl;
  EXPECT_EQ(phone_section_kind(v), PhoneSectionKind::network);
  v.pairing_link = kPairing;
  EXPECT_EQ(phone_section_kind(v), PhoneSectionKind::relay) << "a running relay link wins";
  EXPECT_EQ(phone_section_height(PhoneSectionKind::relay), 196);
  EXPECT_EQ(phone_section_height(PhoneSectionKind::network), 196);
  EXPECT_EQ(phone_section_height(PhoneSectionKind::link_form), 56);
  EXPECT_EQ(phone_section_height(PhoneSectionKind::none), 0);
}

// With nothing to show, drawing the section itself asks for the section to be hidden and leaves
// the form flag untouched.
TEST(PhoneSection, NothingToShowHidesItself) {
  DrawRig rig(ImVec2(680, 260));
  std::string field;
  const SectionRun r = run(rig, PhoneSectionView{.palette = kClassic, .inks = kClassicInks}, field);
  EXPECT_TRUE(r.clicks.hide_section);
  EXPECT_FALSE(r.clicks.hide_link_form);
}

// The white square spans 5..158 both ways, with panel still at 4. Its buttons lie on y 176: copy
// from x 172 and hide 104 further on. The relay field's connect button is 86 in from the right at
// y 100, and here it sends the field's text.
TEST(PhoneSection, NetworkViewPaintsItsSquareAndCopiesItsLink) {
  DrawRig rig(ImVec2(680, 260));
  std::string field;
  PhoneSectionView v{.palette = kClassic, .inks = kClassicInks};
  v.phone_url = kUrl;
  v.show_link_form = true;
  const SectionRun r = run(rig, v, field);
  EXPECT_EQ(r.raster.at(5, 5), rgb(0xffffff));      // the white square, 3 larger than the QR
  EXPECT_EQ(r.raster.at(158, 158), rgb(0xffffff));
  EXPECT_EQ(r.raster.at(4, 4), kClassic.panel);
  EXPECT_EQ(r.raster.at(300, 195), kClassic.bg);    // the bottom line
  EXPECT_TRUE(r.clicks.hide_link_form) << "a QR view turns the form off";

  const SectionRun copied = click(rig, v, field, ImVec2(172 + 40, 196 - 20));
  EXPECT_EQ(copied.clicks.copy, kUrl);
  EXPECT_FALSE(copied.clicks.hide_section);
  const SectionRun hidden = click(rig, v, field, ImVec2(172 + 104 + 20, 196 - 20));
  EXPECT_TRUE(hidden.clicks.hide_section);

  field = "https://relay.example";
  const SectionRun connect = click(rig, v, field, ImVec2(680 - 86 + 30, 100));
  EXPECT_EQ(connect.clicks.connect, "https://relay.example");
}

// Once a relay runs, the same spot gives no connect even with text in the field. Copy then hands
// out the pairing link instead of the phone URL.
TEST(PhoneSection, RelayViewHasNoRelayRow) {
  DrawRig rig(ImVec2(680, 260));
  std::string field = "https://other.example";
  PhoneSectionView v{.palette = kClassic, .inks = kClassicInks};
  v.phone_url = kUrl;
  v.pairing_link = kPairing;
  v.relay_address = "https://relay.example";
  v.link_status = "link: connected";
  const SectionRun connect = click(rig, v, field, ImVec2(680 - 86 + 30, 100));
  EXPECT_FALSE(connect.clicks.connect);
  const SectionRun copied = click(rig, v, field, ImVec2(172 + 40, 196 - 20));
  EXPECT_EQ(copied.clicks.copy, kPairing);
}

// A long status (why the link connects again) is cut inside the section
// with "…", and hovering it shows the whole line.
TEST(PhoneSection, ALongLinkStatusStaysInsideAndShowsWholeOnHover) {
  DrawRig rig(ImVec2(680, 260));
  std::string field;
  PhoneSectionView v{.palette = kClassic, .inks = kClassicInks};
  v.pairing_link = kPairing;
  v.relay_address = "https://relay.some-long-company-name.example";
  v.link_status = "link: reconnecting (a message from the relay was over 256 KiB)";
  const std::string whole = v.relay_address + " \u00b7 " + v.link_status;
  // The status line's glyphs: those between the lines above and below it.
  const auto status_line = [](const Raster& raster) {
    std::vector<ImRect> line;
    // Only glyphs in the dim ink with a top above y 66 are kept, which singles out the status
    // line.
    for (const testing::TextBox& box : raster.glyphs(46)) {
      if (box.min.y < 66 && box.colour == im_colour(kClassic.dim)) line.emplace_back(box.min, box.max);
    }
    return line;
  };
  const std::vector<ImRect> line = status_line(run(rig, v, field).raster);
  ASSERT_FALSE(line.empty());
  EXPECT_LT(line.size(), glyph_count(whole)) << "the line is cut";
  float right = 0;
  for (const ImRect& glyph : line) right = std::max(right, glyph.Max.x);
  EXPECT_LE(right, 680 - 8) << "the line stays inside the section";
  // Two frames with the pointer 20 past the first glyph, as in the other hover checks, so that the
  // hover text gets drawn.
  for (int i = 0; i < 2; ++i) (void)run(rig, v, field, ImVec2(line.front().Max.x + 20, line.front().GetCenter().y));
  EXPECT_EQ(testing::hover_text_glyphs(), glyph_count(whole));

  // A short one is whole, with nothing to show on hover.
  v.link_status = "link: connected";
  const std::vector<ImRect> short_line = status_line(run(rig, v, field).raster);
  EXPECT_EQ(short_line.size(), glyph_count(v.relay_address + " \u00b7 " + v.link_status));
}

// The form alone is 56 high, so row 55 is still bg. Its connect and hide buttons lie on y 38, at
// 152 and 68 in from the right. Hiding from the form sets both the section flag and the form flag.
TEST(PhoneSection, FormConnectsAndHidesBoth) {
  DrawRig rig(ImVec2(680, 260));
  std::string field = "https://relay.example";
  PhoneSectionView v{.palette = kClassic, .inks = kClassicInks};
  v.show_link_form = true;
  const SectionRun r = run(rig, v, field);
  EXPECT_EQ(r.raster.at(300, 55), kClassic.bg);  // 56 high
  EXPECT_FALSE(r.clicks.hide_link_form);
  const SectionRun connect = click(rig, v, field, ImVec2(680 - 152 + 30, 38));
  EXPECT_EQ(connect.clicks.connect, "https://relay.example");
  const SectionRun hidden = click(rig, v, field, ImVec2(680 - 68 + 30, 38));
  EXPECT_TRUE(hidden.clicks.hide_section);
  EXPECT_TRUE(hidden.clicks.hide_link_form);
}

}  // namespace
}  // namespace trovik
