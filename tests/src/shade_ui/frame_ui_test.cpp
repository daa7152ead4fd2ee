// The window's frame drawn on a bare application: what a press asks for is
// only recorded while drawing, and carried out once, by src/shade.

#include <gtest/gtest.h>

#include "src/shade/ui/frame_ui.h"
#include "tests/src/shade/app_rig.h"
#include "tests/src/shade_ui/ui_test_support.h"

namespace trovik {
namespace {

using testing::AppRig;
using testing::DrawRig;

TEST(FrameUi, APressIsRecordedWhileDrawingAndCarriedOutOnce) {
  AppRig app;
  TavroSetup setup;
  setup.tavro_exe = "/opt/tavro/bin/tavro";
  app.app.feed.mode = setup;
  app.app.view.expanded = true;
  FrameUi ui;
  DrawRig rig(ImVec2(680, 200));
  FrameActions asked;
  const auto draw = [&](GuiContext& gui) { asked = draw_window(app.app, ui, gui); };
  const ImVec2 copy(124 + 26, 30 + 104 - 18);  // the set-up help's COPY, under the bar

  rig.frame(draw, copy, true);
  EXPECT_TRUE(asked.empty());
  rig.frame(draw, copy, false);
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<SetupPress>(asked[0]));
  EXPECT_EQ(std::get<SetupPress>(asked[0]), SetupPress::copy);
  EXPECT_TRUE(app.host.clipboard.empty());  // drawing alone copies nothing

  carry_out_frame_actions(app.app, app.host, asked, rig.now());
  EXPECT_EQ(app.host.clipboard, std::vector<std::string>{"/opt/tavro/bin/tavro"});
  rig.frame(draw);
  rig.frame(draw);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(app.host.clipboard.size(), 1u);
}

}  // namespace
}  // namespace trovik
