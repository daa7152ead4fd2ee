// A frame that draws what the window already shows is not painted again; any
// change in the drawing, the textures or the window's pixels paints it.

#include "src/gui/drawn_frame.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "src/gui/headless.h"
#include "tests/src/gui/gui_test_support.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int g_presents = 0;

}  // namespace

// Counts the frames the shell presents; the shell in this program calls this
// one, which hands on to SDL's.
extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
  using Swap = void (*)(SDL_Window*);
  static const auto next = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
  ++g_presents;
  next(window);
}

namespace trovik {
namespace {

struct Drawing : GuiApp {
  std::function<void()> draw;
  void logic(GuiContext&) override {}
  void ui(GuiContext&) override {
    if (draw) draw();
  }
};

const ImVec4 kClear(0, 0, 0, 1);

void square(ImU32 colour, float x = 10) {
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, 5), ImVec2(x + 20, 25), colour);
}

TEST(DrawnFrameTest, OnlyTheSameDrawingOverTheSameTexturesRepeats) {
  struct Case {
    std::string name;
    std::function<void()> second;               // the second frame's drawing (the first draws a red square)
    std::function<void(DrawnFrame&)> between;   // what happens between the two frames
    bool repeats;
  };
  const ImU32 red = IM_COL32(255, 0, 0, 255);
  const Case cases[] = {
      {"the same square", [&] { square(red); }, nullptr, true},
      {"another colour", [] { square(IM_COL32(0, 255, 0, 255)); }, nullptr, false},
      {"moved by a pixel", [&] { square(red, 11); }, nullptr, false},
      {"a second shape", [&] {
         square(red);
         square(red, 40);
       }, nullptr, false},
      {"text", [&] {
         square(red);
         ImGui::TextUnformatted("a");
       }, nullptr, false},
      {"a texture made or freed", [&] { square(red); }, [](DrawnFrame&) { textures_changed(); }, false},
      {"the window's pixels lost", [&] { square(red); }, [](DrawnFrame& drawn) { drawn.forget(); }, false},
  };
  HeadlessGui headless(ImVec2(680, 30));
  double now = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing app;
    DrawnFrame drawn;
    app.draw = [&] { square(red); };
    EXPECT_FALSE(drawn.repeats(*headless.frame(app, now += 1), kClear)) << "nothing is shown yet";
    drawn.remember();
    if (c.between) c.between(drawn);
    app.draw = c.second;
    EXPECT_EQ(drawn.repeats(*headless.frame(app, now += 1), kClear), c.repeats);
  }
}

TEST(DrawnFrameTest, AnotherClearColourDoesNotRepeat) {
  HeadlessGui headless(ImVec2(680, 30));
  Drawing app;
  DrawnFrame drawn;
  ASSERT_FALSE(drawn.repeats(*headless.frame(app, 1.0), ImVec4(0, 0, 0, 1)));
  drawn.remember();
  EXPECT_TRUE(drawn.repeats(*headless.frame(app, 2.0), ImVec4(0, 0, 0, 1)));
  EXPECT_FALSE(drawn.repeats(*headless.frame(app, 3.0), ImVec4(0, 0, 0.5F, 1)));
}

// A frame not remembered (never presented) is not what the window shows.
TEST(DrawnFrameTest, AFrameComparedButNotPresentedIsNotTheOneShown) {
  HeadlessGui headless(ImVec2(680, 30));
  Drawing app;
  DrawnFrame drawn;
  app.draw = [] { square(IM_COL32(255, 0, 0, 255)); };
  ASSERT_FALSE(drawn.repeats(*headless.frame(app, 1.0), kClear));
  drawn.remember();
  app.draw = [] { square(IM_COL32(0, 255, 0, 255)); };
  ASSERT_FALSE(drawn.repeats(*headless.frame(app, 2.0), kClear));
  app.draw = [] { square(IM_COL32(255, 0, 0, 255)); };
  EXPECT_TRUE(drawn.repeats(*headless.frame(app, 3.0), kClear));
}

using test::GuiTest;
using test::run_scripted;
using test::ScriptedApp;

// The pixel at (x, y) of the window as the X server holds it (0xRRGGBB),
// read on SDL's own connection, so after every image GL sent before; none
// while the window is not mapped (the X error is caught, not fatal).
std::optional<unsigned long> window_pixel(SDL_Window* window, int x, int y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  Display* display = info.info.x11.display;
  XSync(display, False);
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XImage* image = XGetImage(display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (image == nullptr) return std::nullopt;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

using DrawnWindowTest = GuiTest;

// The bar repaints on a steady pace while nothing changes: those frames are
// not presented, and the window keeps showing the last one. A change in the
// drawing, and a window shown again, are presented.
TEST_F(DrawnWindowTest, OnlyFramesThatChangeThePixelsArePresented) {
  enum class Step { red_shown, red_held, green_shown, hidden, shown_again, done };
  Step step = Step::red_shown;
  int held_from_frame = 0;
  int presents_held_from = 0;
  int held_presents = -1;
  ScriptedApp app;
  app.logic = [&](GuiContext& gui, int frame) {
    gui.style().Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 1);
    SDL_Window* window = SDL_GetWindowFromID(gui.viewport().native_id);
    ASSERT_NE(window, nullptr);
    const unsigned long pixel = window_pixel(window, 15, 15).value_or(0);
    switch (step) {
      case Step::red_shown:
        if (pixel == 0xFF0000) {
          step = Step::red_held;
          held_from_frame = frame;
          presents_held_from = g_presents;
        }
        break;
      case Step::red_held:
        EXPECT_EQ(pixel, 0xFF0000U) << "frame " << frame;
        if (frame - held_from_frame == 30) {
          held_presents = g_presents - presents_held_from;
          step = Step::green_shown;
        }
        break;
      case Step::green_shown:
        if (pixel == 0x00FF00) {
          SDL_HideWindow(window);
          step = Step::hidden;
        }
        break;
      case Step::hidden:
        SDL_ShowWindow(window);
        step = Step::shown_again;
        break;
      case Step::shown_again:
        if (pixel == 0x00FF00) {
          step = Step::done;
          gui.send(CloseWindow{});
        }
        break;
      case Step::done: break;
    }
    gui.request_repaint_after(0.005);
  };
  app.ui = [&](GuiContext&, int) {
    square(step == Step::red_shown || step == Step::red_held ? IM_COL32(255, 0, 0, 255) : IM_COL32(0, 255, 0, 255),
           5);
  };
  ASSERT_TRUE(run_scripted(app, trovik_window(), std::chrono::seconds(60)));
  EXPECT_EQ(step, Step::done);
  // 30 frames drew the same red square. The window's own events (focus, the
  // pointer) may still ask for a few of them to be painted again.
  EXPECT_GE(held_presents, 0);
  EXPECT_LE(held_presents, 5);
}

}  // namespace
}  // namespace trovik
