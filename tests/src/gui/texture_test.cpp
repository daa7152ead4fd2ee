// Textures from RGBA bytes: drawn, and freed with their handle.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "src/gui/shell.h"
#include "tests/src/gui/gui_test_support.h"

namespace trovik {
namespace {

using test::run_scripted;
using test::ScriptedApp;

using TextureTest = test::GuiTest;

// Builds a w-by-h image whose every pixel is the same four RGBA bytes, appended one pixel at a
// time, so a 4x4 image holds 64 bytes.
RgbaImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  RgbaImage image{w, h, {}};
  // The count w * h is worked out in 32 bits; the sizes used here stay far below where it would
  // wrap.
  for (std::uint32_t i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
  return image;
}

TEST_F(TextureTest, IsDrawnAndFreedWithItsHandle) {
  ScriptedApp app;
  std::optional<Texture> texture;
  GLuint name = 0;
  bool alive_while_held = false, gone_after_release = false, moved_keeps_it = false;
  std::optional<RgbaImage> shot;
  app.logic = [&](GuiContext& gui, int frame) {
    if (frame == 0) {
      // Frame 0 loads the texture, checks it, moves it into the outer optional and asks for a
      // screenshot.
      auto made = gui.load_texture("test-solid", solid(4, 4, {200, 30, 90, 255}));
      ASSERT_TRUE(made) << made.error();
      EXPECT_EQ(made->width(), 4U);
      EXPECT_EQ(made->height(), 4U);
      EXPECT_EQ(made->name(), "test-solid");
      // The ImGui texture id carries the GL texture name, so it is turned back into a GLuint for
      // the glIsTexture checks in both frames.
      name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(made->id()));
      Texture moved = std::move(*made);
      // A moved-from Texture must test false while the new one keeps a non-null id.
      moved_keeps_it = moved.id() != nullptr && !*made;
      texture = std::move(moved);
      alive_while_held = glIsTexture(name) == GL_TRUE;
      // The screenshot comes back as a Screenshot event in a later frame's events, which the loop
      // below collects whatever frame it lands in.
      gui.send(TakeScreenshot{});
    }
    for (const GuiEvent& event : gui.events())
      if (const auto* s = std::get_if<Screenshot>(&event)) shot = s->image;
    if (frame == 1) {
      // Dropping the only Texture must delete the GL texture at once, so glIsTexture on the saved
      // name turns false in the same frame.
      texture.reset();
      gone_after_release = glIsTexture(name) == GL_FALSE;
      gui.send(CloseWindow{});
    }
    // Asks for another frame so that frame 1 follows without any input.
    gui.request_repaint();
  };
  app.ui = [&](GuiContext&, int) {
    // While the texture is held it is stretched over a 680x30 rectangle from the top-left corner,
    // which the screenshot then samples.
    if (texture) ImGui::GetWindowDrawList()->AddImage(texture->id(), ImVec2(0, 0), ImVec2(680, 30));
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  EXPECT_TRUE(moved_keeps_it);
  EXPECT_TRUE(alive_while_held);
  EXPECT_TRUE(gone_after_release);
  ASSERT_TRUE(shot.has_value());
  // Samples the middle of that rectangle, reading the shot as rows 680 pixels wide: (15 * 680 +
  // 340) * 4 = 42160 is the byte offset of pixel (340, 15).
  const std::uint8_t* centre = &shot->pixels[(15 * 680 + 340) * 4];
  EXPECT_EQ(centre[0], 200);
  EXPECT_EQ(centre[1], 30);
  EXPECT_EQ(centre[2], 90);
}

TEST_F(TextureTest, BadImagesAreRefusedAndHandlesOutliveTheShell) {
  ScriptedApp app;
  std::vector<std::string> errors;
  std::optional<Texture> kept;
  app.logic = [&](GuiContext& gui, int) {
    // Three images must be refused: one with no size or bytes, a 3x3 one with 5 bytes where 36 are
    // needed, and one 70000 pixels wide, which is well formed but too wide for the GPU.
    for (const RgbaImage& bad : {RgbaImage{}, RgbaImage{3, 3, std::vector<std::uint8_t>(5)},
                                 solid(70000, 1, {0, 0, 0, 0})}) {
      auto made = gui.load_texture("bad", bad);
      EXPECT_FALSE(made);
      if (!made) errors.push_back(made.error());
    }
    auto made = gui.load_texture("kept", solid(2, 2, {1, 2, 3, 4}));
    ASSERT_TRUE(made);
    kept = std::move(*made);
    gui.send(CloseWindow{});
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  // Only the first and last messages are checked; the short-buffer case must just fail.
  ASSERT_EQ(errors.size(), 3U);
  EXPECT_EQ(errors[0], "not an RGBA image");
  EXPECT_NE(errors[2].find("larger than the GPU's limit"), std::string::npos) << errors[2];
  // The GL context is gone: dropping the handle now must not touch it.
  kept.reset();
}

}  // namespace
}  // namespace trovik
