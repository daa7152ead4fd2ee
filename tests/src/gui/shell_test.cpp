// The main window and the frame loop, under a private X server.

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "src/gui/shell.h"
#include "tests/src/gui/gui_test_support.h"

namespace trovik {
namespace {

using test::GuiTest;
using test::run_scripted;
using test::ScriptedApp;

using ShellTest = GuiTest;

// Runs the real shell window with scripted apps to check the bar window's creation flags and
// sizes, screenshots with their PNG round trip and orientation, waking the idle loop from another
// thread, repaint pacing, the software rasteriser's threads and environment variable, the clock
// given by now(), and the error when the creator returns no app. Each test records values from
// inside app.logic or app.ui, or from the creator passed to run_gui, and asserts after the run
// returns.
TEST_F(ShellTest, OpensTheBarWindowWithItsFlags) {
  ScriptedApp app;
  Uint32 flags = 0;
  int w = 0, h = 0, min_w = 0, min_h = 0;
  std::string title;
  ViewportInfo info;
  app.logic = [&](GuiContext& gui, int) {
    info = gui.viewport();
    SDL_Window* window = SDL_GetWindowFromID(info.native_id);
    ASSERT_NE(window, nullptr);
    flags = SDL_GetWindowFlags(window);
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowMinimumSize(window, &min_w, &min_h);
    title = SDL_GetWindowTitle(window);
    gui.send(CloseWindow{});
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  // Closing in the first logic call means exactly one frame runs.
  EXPECT_EQ(app.frames, 1);
  EXPECT_EQ(title, "TROVIK");
  EXPECT_EQ(w, 680);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(min_w, 360);
  EXPECT_EQ(min_h, 30);
  EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
  EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
  EXPECT_TRUE(flags & SDL_WINDOW_ALWAYS_ON_TOP);
  EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
  EXPECT_FLOAT_EQ(info.inner_size.x, 680);
  EXPECT_FLOAT_EQ(info.inner_size.y, 30);
  EXPECT_TRUE(info.monitor_size.has_value());
}

TEST_F(ShellTest, ScreenshotShowsTheClearedFrameAndSurvivesPng) {
  ScriptedApp app;
  std::optional<RgbaImage> shot;
  int asked_in = -1, answered_in = -1;
  app.logic = [&](GuiContext& gui, int frame) {
    // The background is set every frame; 0.2, 0.4 and 0.6 × 255 give the 51, 102 and 153 checked
    // in every pixel below.
    gui.style().Colors[ImGuiCol_WindowBg] = ImVec4(0.2F, 0.4F, 0.6F, 1.0F);
    for (const GuiEvent& event : gui.events())
      if (const auto* s = std::get_if<Screenshot>(&event)) {
        shot = s->image;
        answered_in = frame;
        gui.send(CloseWindow{});
      }
    if (frame == 1) {
      gui.send(TakeScreenshot{});
      asked_in = frame;
    }
    gui.request_repaint_after(0.033);
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  ASSERT_TRUE(shot.has_value());
  // A screenshot asked for in frame 1 arrives as an event in frame 2.
  EXPECT_EQ(answered_in, asked_in + 1);
  ASSERT_EQ(shot->width, 680U);
  ASSERT_EQ(shot->height, 30U);
  ASSERT_TRUE(shot->valid());
  for (std::size_t i = 0; i < shot->pixels.size(); i += 4) {
    ASSERT_EQ(shot->pixels[i], 51) << "pixel " << i / 4;
    ASSERT_EQ(shot->pixels[i + 1], 102) << "pixel " << i / 4;
    ASSERT_EQ(shot->pixels[i + 2], 153) << "pixel " << i / 4;
    ASSERT_EQ(shot->pixels[i + 3], 255) << "pixel " << i / 4;
  }

  // The process id in the file name keeps parallel runs from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("trovik-shot-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(save_png(path, *shot));
  int w = 0, h = 0, channels = 0;
  // Asking stbi_load for 4 channels yields RGBA whatever the file holds. The file is removed
  // before any assertion, so a failure leaves nothing behind.
  stbi_uc* decoded = stbi_load(path.c_str(), &w, &h, &channels, 4);
  std::filesystem::remove(path);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(w, 680);
  EXPECT_EQ(h, 30);
  // The PNG must give back every byte of the capture.
  EXPECT_TRUE(std::equal(shot->pixels.begin(), shot->pixels.end(), decoded));
  stbi_image_free(decoded);
}

// A screenshot captures what was drawn in its frame, top row first.
TEST_F(ShellTest, ScreenshotKeepsTheDrawingUpright) {
  ScriptedApp app;
  std::optional<RgbaImage> shot;
  app.logic = [&](GuiContext& gui, int frame) {
    gui.style().Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 1);
    for (const GuiEvent& event : gui.events())
      if (const auto* s = std::get_if<Screenshot>(&event)) {
        shot = s->image;
        gui.send(CloseWindow{});
      }
    if (frame == 0) gui.send(TakeScreenshot{});
  };
  app.ui = [&](GuiContext&, int) {
    // The top third white, the rest left black.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(680, 10), IM_COL32(255, 255, 255, 255));
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  ASSERT_TRUE(shot.has_value());
  // Only the red byte of each pixel is read.
  auto px = [&](int x, int y) { return shot->pixels[(static_cast<std::size_t>(y) * shot->width + x) * 4]; };
  EXPECT_EQ(px(5, 2), 255);
  EXPECT_EQ(px(5, 25), 0);
}

TEST_F(ShellTest, WakeFromAnotherThreadRunsAFrameInAnIdleLoop) {
  ScriptedApp app;
  std::atomic<int> frames{0};
  std::atomic<bool> woken{false};
  int idle_frames = -1;
  bool ran_after_wake = false;
  std::thread worker;
  app.logic = [&](GuiContext& gui, int frame) {
    // The worker thread reads this count, so it is atomic.
    frames = frame + 1;
    if (woken) {
      ran_after_wake = true;
      gui.send(CloseWindow{});
      return;
    }
    if (frame == 0) {
      worker = std::thread([&, wake = gui.wake_ui()] {
        // Let start-up events pass, then watch the loop sleep, then wake it
        // the way the workers do: a message or three, a wake after each.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const int before = frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // This counts the frames run during 400 ms with no repaint request.
        idle_frames = frames - before;
        for (int i = 0; i < 3; ++i) {
          // woken is set before each wake, so the frame a wake runs sees it; the repeated wakes
          // must not upset the loop.
          woken = true;
          wake();
        }
      });
    }
    // No repaint request: without the wake nothing would run.
  };
  ASSERT_TRUE(run_scripted(app, trovik_window(), std::chrono::seconds(15)));
  worker.join();
  EXPECT_TRUE(ran_after_wake);
  // A 33 ms loop would have run a dozen frames; a busy loop thousands.
  EXPECT_LE(idle_frames, 2);
}

TEST_F(ShellTest, WakeAfterTheShellEndedDoesNothing) {
  ScriptedApp app;
  WakeUi wake;
  app.logic = [&](GuiContext& gui, int) {
    wake = gui.wake_ui();
    gui.send(CloseWindow{});
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  // The handle outlives the run; the test passes if both calls return.
  ASSERT_TRUE(wake);
  wake();
  wake();
}

TEST_F(ShellTest, RepaintRequestsPaceTheLoop) {
  ScriptedApp app;
  double first = -1;
  app.logic = [&](GuiContext& gui, int frame) {
    if (frame == 0) first = gui.now();
    if (gui.now() - first > 0.5) gui.send(CloseWindow{});
    // At 0.033 s between frames the loop runs near 30 frames a second.
    gui.request_repaint_after(0.033);
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  // About 15 frames in half a second; wide bounds: this checks that the loop
  // neither spins nor stalls, not its timing.
  EXPECT_GE(app.frames, 5);
  EXPECT_LE(app.frames, 60);
}

// Threads of this process whose name starts with `prefix`.
int threads_named(std::string_view prefix) {
  int count = 0;
  // Each entry under /proc/self/task is one thread of this process (Linux only); its comm file
  // holds the thread's name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.starts_with(prefix)) ++count;
  }
  return count;
}

// Mesa's software rasteriser draws the bar on the main thread instead of a
// thread per core, unless the person chose a number; either way the setting
// is not left behind for the programs the bar starts.
TEST_F(ShellTest, TheSoftwareRasteriserRunsNoThreadsUnlessThePersonAsked) {
  struct Case {
    const char* set;       // LP_NUM_THREADS before the window opens
    int rasteriser_threads;
  };
  // Unset, the rasteriser should run no threads of its own; set to "2", it should run two.
  for (const Case c : {Case{nullptr, 0}, Case{"2", 2}}) {
    SCOPED_TRACE(c.set ? c.set : "unset");
    if (c.set) {
      ::setenv("LP_NUM_THREADS", c.set, 1);
    } else {
      ::unsetenv("LP_NUM_THREADS");
    }
    ScriptedApp app;
    int threads = -1;
    std::string renderer;
    app.logic = [&](GuiContext& gui, int) {
      threads = threads_named("llvmpipe");
      if (const auto* name = glGetString(GL_RENDERER)) renderer = reinterpret_cast<const char*>(name);
      gui.send(CloseWindow{});
    };
    ASSERT_TRUE(run_scripted(app, trovik_window()));
    const char* after = std::getenv("LP_NUM_THREADS");
    // "unset" stands for an absent variable, so both cases compare as strings.
    EXPECT_EQ(after ? std::string(after) : "unset", c.set ? c.set : "unset");
    ::unsetenv("LP_NUM_THREADS");
    // GTEST_SKIP returns from the whole test, so the second case is skipped too.
    if (renderer.find("llvmpipe") == std::string::npos) GTEST_SKIP() << "the GL here is not llvmpipe: " << renderer;
    EXPECT_EQ(threads, c.rasteriser_threads);
  }
}

TEST_F(ShellTest, NowStartsAtZeroAndGrows) {
  ScriptedApp app;
  double at_creation = -1;
  std::vector<double> nows;
  // run_gui is called directly so that now() can be read inside the creator, before any frame;
  // Proxy wraps the ScriptedApp as the GuiApp returned.
  auto result = run_gui("TROVIK", trovik_window(), [&](GuiContext& gui) -> std::unique_ptr<GuiApp> {
    at_creation = gui.now();
    app.logic = [&](GuiContext& g, int frame) {
      nows.push_back(g.now());
      if (frame == 3) g.send(CloseWindow{});
      g.request_repaint();
    };
    return std::make_unique<test::detail::Proxy>(app);
  });
  ASSERT_TRUE(result);
  // The clock is zero at creation and positive by the first frame, and it never falls over the
  // four frames.
  EXPECT_EQ(at_creation, 0.0);
  ASSERT_EQ(nows.size(), 4U);
  EXPECT_GT(nows[0], 0.0);
  EXPECT_TRUE(std::is_sorted(nows.begin(), nows.end()));
  EXPECT_LT(nows[0], nows[3]);
}

TEST_F(ShellTest, ACreatorWithoutAnAppIsAnError) {
  // A creator that returns a null pointer makes run_gui fail with this message.
  auto result = run_gui("TROVIK", trovik_window(), [](GuiContext&) { return std::unique_ptr<GuiApp>(); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the application object could not be made");
}

}  // namespace
}  // namespace trovik
