// Input as the application sees it (keys, dropped files, pointer clicks),
// zoom, and the window commands that follow from it.

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/gui/shell.h"
#include "tests/src/gui/gui_test_support.h"

namespace trovik {
namespace {

using test::run_scripted;
using test::ScriptedApp;

using InputTest = test::GuiTest;

// Drives the real shell with scripted apps and pushes synthetic SDL events into its window to
// check what the application receives: key presses with modifiers, consume_key and held-key
// queries, dropped file paths, pointer events, typing into a text field faster than frames run,
// zoom scaling, window position and dragging. Each test sets app.logic, and sometimes app.ui,
// which is called with the GuiContext and the frame number. Events pushed in one frame show up
// only in later frames. The callback ends the run by sending CloseWindow, and the results are
// captured in locals and checked after run_scripted returns.
void push_key(Uint32 window, SDL_Keycode sym, Uint16 mod, Uint32 type = SDL_KEYDOWN) {
  SDL_Event event{};
  event.type = type;
  event.key.windowID = window;
  // The press state is set to match the event type, as SDL itself reports it.
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = sym;
  // The scancode is derived from the keycode through the current keymap, so a reader of either
  // field sees the same key.
  event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  event.key.keysym.mod = mod;
  // SDL_PushEvent copies the event into SDL's queue, so the local may go out of scope at once.
  SDL_PushEvent(&event);
}

// Coordinates are window pixels; clicks carries the click count, which the zoom test sets to 2 for
// a double click.
void push_button(Uint32 window, Uint32 type, Uint8 button, int x, int y, Uint8 clicks = 1) {
  SDL_Event event{};
  event.type = type;
  event.button.windowID = window;
  event.button.button = button;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = clicks;
  event.button.x = x;
  event.button.y = y;
  SDL_PushEvent(&event);
}

// One row of the key table: an SDL keycode and modifier mask, and the Key and Mods the app should
// get. The rows show keypad keys folding into the main ones (KP_0 to num0, KP_ENTER to enter,
// KP_PLUS to plus), right and left modifiers giving one flag (RCTRL to ctrl), and the GUI key
// giving super.
struct KeyCase {
  SDL_Keycode sym;
  Uint16 mod;
  Key key;
  Mods mods;
};

// Every key the application reads, with the modifiers it checks.
const KeyCase kKeyCases[] = {
    {SDLK_1, KMOD_NONE, Key::num1, {}},
    {SDLK_9, KMOD_LSHIFT, Key::num9, {.shift = true}},
    {SDLK_KP_0, KMOD_LCTRL, Key::num0, {.ctrl = true}},
    {SDLK_ESCAPE, KMOD_NONE, Key::escape, {}},
    {SDLK_TAB, KMOD_NONE, Key::tab, {}},
    {SDLK_RETURN, KMOD_NONE, Key::enter, {}},
    {SDLK_KP_ENTER, KMOD_NONE, Key::enter, {}},
    {SDLK_SPACE, KMOD_NONE, Key::space, {}},
    {SDLK_j, KMOD_NONE, Key::j, {}},
    {SDLK_k, KMOD_LALT, Key::k, {.alt = true}},
    {SDLK_e, KMOD_RCTRL, Key::e, {.ctrl = true}},
    {SDLK_v, KMOD_NONE, Key::v, {}},
    {SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT, Key::equals, {.ctrl = true, .shift = true}},
    {SDLK_PLUS, KMOD_LCTRL, Key::plus, {.ctrl = true}},
    {SDLK_KP_PLUS, KMOD_LCTRL, Key::plus, {.ctrl = true}},
    {SDLK_MINUS, KMOD_LCTRL, Key::minus, {.ctrl = true}},
    {SDLK_UP, KMOD_LGUI, Key::up, {.super = true}},
};

TEST_F(InputTest, KeyPressesReachTheAppWithTheirModifiers) {
  ScriptedApp app;
  std::vector<KeyPress> seen;
  float zoom_after = 0;
  float font_scale_after = 0;
  // All seventeen presses are pushed in frame 0 and collected as KeyPress events over the
  // following frames, in arrival order.
  app.logic = [&](GuiContext& gui, int frame) {
    if (frame == 0)
      for (const KeyCase& c : kKeyCases) push_key(gui.viewport().native_id, c.sym, c.mod);
    for (const GuiEvent& event : gui.events())
      if (const auto* press = std::get_if<KeyPress>(&event)) seen.push_back(*press);
    // The toolkit takes one press a frame; the rest follow in the next frames.
    if (seen.size() >= std::size(kKeyCases) || frame == 100) {
      // Ctrl + "=" / "-" are the application's: the GUI itself zooms nothing.
      zoom_after = gui.zoom();
      font_scale_after = ImGui::GetIO().FontGlobalScale;
      gui.send(CloseWindow{});
    }
    // A repaint request each frame keeps frames running so that the queued presses keep draining.
    gui.request_repaint();
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  ASSERT_EQ(seen.size(), std::size(kKeyCases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(SDL_GetKeyName(kKeyCases[i].sym));
    EXPECT_EQ(seen[i].key, kKeyCases[i].key);
    EXPECT_EQ(seen[i].mods, kKeyCases[i].mods);
    EXPECT_FALSE(seen[i].repeat);
  }
  // Ctrl+= and Ctrl+- were among the pushed presses, yet both the zoom and ImGui's global font
  // scale stay at 1.
  EXPECT_EQ(zoom_after, 1.0F);
  EXPECT_EQ(font_scale_after, 1.0F);
}

TEST_F(InputTest, ConsumeKeyTakesOnePressAndHeldKeysAreKnown) {
  ScriptedApp app;
  bool consumed = false, consumed_again = false, shift_matters = true, pressed_after = true;
  bool v_down = false, v_up = true;
  app.logic = [&](GuiContext& gui, int frame) {
    const Uint32 id = gui.viewport().native_id;
    // Ctrl+Shift+= is pushed in frame 0 and queried in frame 1, the first frame that sees it.
    if (frame == 0) push_key(id, SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT);
    if (frame == 1) {
      // Asking with Alt instead of Ctrl fails. Asking with Ctrl alone then succeeds even though
      // Shift was also held, so the extra Shift does not block the match.
      shift_matters = gui.consume_key(Key::equals, Mods{.alt = true});
      consumed = gui.consume_key(Key::equals, Mods{.ctrl = true});
      // A press can be consumed only once: the second call fails, and key_pressed no longer
      // reports it either.
      consumed_again = gui.consume_key(Key::equals, Mods{.ctrl = true});
      pressed_after = gui.key_pressed(Key::equals);
      // v goes down in frame 1, is seen held in frame 2 where it is released, and is seen up in
      // frame 3, one frame behind each push.
      push_key(id, SDLK_v, KMOD_NONE);
    }
    if (frame == 2) {
      v_down = gui.key_down(Key::v);
      push_key(id, SDLK_v, KMOD_NONE, SDL_KEYUP);
    }
    if (frame == 3) {
      v_up = !gui.key_down(Key::v);
      gui.send(CloseWindow{});
    }
    gui.request_repaint();
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  EXPECT_FALSE(shift_matters);
  EXPECT_TRUE(consumed);
  EXPECT_FALSE(consumed_again);
  EXPECT_FALSE(pressed_after);
  EXPECT_TRUE(v_down);
  EXPECT_TRUE(v_up);
}

TEST_F(InputTest, DroppedFilesArriveWithTheirPaths) {
  // One path holds a space and non-ASCII UTF-8, and both must arrive unchanged and in the order
  // they were dropped.
  const std::vector<std::string> paths = {"/tmp/skins/Nite.Amp.wsz", "/home/ann/my skins/ünïcode.wsz"};
  ScriptedApp app;
  std::vector<std::string> dropped;
  app.logic = [&](GuiContext& gui, int frame) {
    if (frame == 0)
      for (const std::string& path : paths) {
        SDL_Event event{};
        event.type = SDL_DROPFILE;
        event.drop.windowID = gui.viewport().native_id;
        event.drop.file = SDL_strdup(path.c_str());  // the shell frees it, as SDL's own
        SDL_PushEvent(&event);
      }
    for (const GuiEvent& event : gui.events())
      if (const auto* drop = std::get_if<DroppedFile>(&event)) dropped.push_back(drop->path);
    // Closing in frame 2 leaves the frames after the push for the drops to arrive.
    if (frame == 2) gui.send(CloseWindow{});
    gui.request_repaint();
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  EXPECT_EQ(dropped, paths);
}

// A press and release within one frame still click: the press is latched for
// one frame and the release shows in the next, which the shell runs unasked.
TEST_F(InputTest, AQuickClickPressesAButtonWithoutRepaintRequests) {
  ScriptedApp app;
  int clicked_in = -1;
  std::vector<PointerEvent> pointer;
  app.logic = [&](GuiContext& gui, int frame) {
    for (const GuiEvent& event : gui.events())
      if (const auto* p = std::get_if<PointerEvent>(&event)) pointer.push_back(*p);
    if (frame == 0) {
      gui.request_repaint_after(0.2);  // lets the button lay out first
    } else if (frame == 1) {
      const Uint32 id = gui.viewport().native_id;
      // Press and release are queued back to back at the same point, so both reach the shell
      // before it draws another frame.
      push_button(id, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 10);
      push_button(id, SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 20, 10);
    }
  };
  // The toolkit button is laid out every frame; the first click closes the window and records the
  // frame it came in.
  app.ui = [&](GuiContext& gui, int frame) {
    if (ImGui::Button("go", ImVec2(100, 30)) && clicked_in < 0) {
      clicked_in = frame;
      gui.send(CloseWindow{});
    }
  };
  ASSERT_TRUE(run_scripted(app, trovik_window(), std::chrono::seconds(10)));
  // Pushed in frame 1, the click can show no earlier than frame 2.
  EXPECT_GE(clicked_in, 2);
  // The app still gets exactly one press and one release, and at zoom 1 the position stays in
  // pixels, (20, 10).
  ASSERT_EQ(pointer.size(), 2U);
  EXPECT_TRUE(pointer[0].pressed);
  EXPECT_FALSE(pointer[1].pressed);
  EXPECT_EQ(pointer[0].button, PointerButton::primary);
  EXPECT_FLOAT_EQ(pointer[0].pos.x, 20);
  EXPECT_FLOAT_EQ(pointer[0].pos.y, 10);
}

void push_text(Uint32 window, const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = window;
  // Text longer than SDL's fixed buffer is cut short, with the NUL kept.
  SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
  SDL_PushEvent(&event);
}

// A key tapped as SDL reports it: down, the text it typed (if any), up.
void push_tap(Uint32 window, SDL_Keycode sym, const char* text = nullptr) {
  push_key(window, sym, KMOD_NONE);
  if (text != nullptr) push_text(window, text);
  push_key(window, sym, KMOD_NONE, SDL_KEYUP);
}

// A focused text field holding "hello": in its third frame `push` queues
// keys for it, all before the next frame. What the field holds once it holds
// `wanted`, or after 200 frames.
std::string typed_into_field(const std::function<void(Uint32 window)>& push, const std::string& wanted) {
  ScriptedApp app;
  std::string text = "hello";
  app.ui = [&](GuiContext& gui, int frame) {
    // Focus is requested only once; the focused field then keeps the keyboard across frames.
    if (frame == 0) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(300);
    char buffer[64];
    // The buffer is refilled from text every frame, and InputText returns true only when the field
    // edited it, so text always holds the last accepted contents.
    SDL_strlcpy(buffer, text.c_str(), sizeof buffer);
    if (ImGui::InputText("##field", buffer, sizeof buffer)) text = buffer;
    if (frame == 2) push(gui.viewport().native_id);
    // Closing as soon as the wanted text appears ends a passing run early; frame 200 bounds a
    // failing one.
    if (text == wanted || frame == 200) gui.send(CloseWindow{});
    gui.request_repaint();
  };
  EXPECT_TRUE(run_scripted(app, trovik_window()));
  return text;
}

// Keys tapped faster than frames: a text field sees every tap, in order,
// though the toolkit keeps one flag per key and takes a frame's characters
// before its keys.
TEST_F(InputTest, KeysTappedWithinOneFrameEachReachATextFieldInOrder) {
  // Trace: End puts the caret after "hello"; three BackSpaces leave "he"; a gives "hea"; b gives
  // "heab"; BackSpace gives "hea"; c gives "heac". All of these taps land before a single frame
  // runs.
  const std::string text = typed_into_field(
      [](Uint32 id) {
        push_tap(id, SDLK_END);  // the focus selected the whole text
        for (int i = 0; i < 3; ++i) push_tap(id, SDLK_BACKSPACE);
        push_tap(id, SDLK_a, "a");
        push_tap(id, SDLK_b, "b");
        push_tap(id, SDLK_BACKSPACE);
        push_tap(id, SDLK_c, "c");
      },
      "heac");
  EXPECT_EQ(text, "heac") << "End, three BackSpaces, a, b, BackSpace, c";
}

struct RolloverCase {
  const char* what;
  SDL_Keycode modifier;
  Uint16 mod;
  SDL_Keycode key;
  const char* wanted;
};

// Ctrl+A selects all, so x replaces everything and gives "x". Shift+Left selects the final "o", so
// x gives "hellx". The right Shift shows either side works.
const RolloverCase kRollovers[] = {
    {"Ctrl+A selects everything", SDLK_LCTRL, KMOD_LCTRL, SDLK_a, "x"},
    {"Shift+Left selects the last letter", SDLK_RSHIFT, KMOD_RSHIFT, SDLK_LEFT, "hellx"},
};

// A shortcut typed faster than a frame, its modifier let go before its key:
// the key still acts with the modifier; an x typed next replaces what it
// selected.
TEST_F(InputTest, AShortcutRolledOverWithinOneFrameKeepsItsModifier) {
  for (const RolloverCase& c : kRollovers) {
    SCOPED_TRACE(c.what);
    const std::string text = typed_into_field(
        [&c](Uint32 id) {
          push_tap(id, SDLK_END);  // the focus selected the whole text
          // The key goes down with the modifier bit set, but the modifier's release comes before
          // the key's, with no modifier bits left.
          push_key(id, c.modifier, c.mod);
          push_key(id, c.key, c.mod);
          push_key(id, c.modifier, KMOD_NONE, SDL_KEYUP);
          push_key(id, c.key, KMOD_NONE, SDL_KEYUP);
          push_tap(id, SDLK_x, "x");
        },
        c.wanted);
    EXPECT_EQ(text, c.wanted);
  }
}

TEST_F(InputTest, ZoomScalesPointsAndWindowCommands) {
  ScriptedApp app;
  ViewportInfo zoomed;
  ImVec2 display;
  float font_size = 0, font_scale = 0;
  int w = 0, h = 0, min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  std::vector<PointerEvent> pointer;
  app.logic = [&](GuiContext& gui, int frame) {
    SDL_Window* window = SDL_GetWindowFromID(gui.viewport().native_id);
    for (const GuiEvent& event : gui.events())
      if (const auto* p = std::get_if<PointerEvent>(&event)) pointer.push_back(*p);
    switch (frame) {
      // Zoom 2 is set in frame 0 and measured in frame 1.
      case 0: gui.set_zoom(2); break;
      case 1:
        zoomed = gui.viewport();
        display = ImGui::GetIO().DisplaySize;
        font_size = gui.font(FontFamily::monospace, 11)->FontSize;
        font_scale = gui.font(FontFamily::monospace, 11)->Scale;
        // A right double click at pixel (100, 20) should reach the app in points as (50, 10): each
        // pixel value divided by zoom 2.
        push_button(zoomed.native_id, SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 100, 20, 2);
        // The bar's window fit when it unfolds: minimum, maximum, then size.
        gui.send(SetMinInnerSize{ImVec2(340, 150)});
        gui.send(SetMaxInnerSize{ImVec2(340, 150)});
        // These sizes are in points, so at zoom 2 the window becomes 680×300 pixels for its
        // minimum, maximum and current size alike.
        gui.send(SetInnerSize{ImVec2(340, 150)});
        break;
      case 2:
        SDL_GetWindowSize(window, &w, &h);
        SDL_GetWindowMinimumSize(window, &min_w, &min_h);
        SDL_GetWindowMaximumSize(window, &max_w, &max_h);
        gui.send(CloseWindow{});
        break;
      default: break;
    }
    gui.request_repaint();
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  // The viewport was read before the resize commands were sent, so this is the 680×30 pixel bar
  // halved to 340×15 points.
  EXPECT_FLOAT_EQ(zoomed.inner_size.x, 340);
  EXPECT_FLOAT_EQ(zoomed.inner_size.y, 15);
  EXPECT_FLOAT_EQ(display.x, 340);
  EXPECT_FLOAT_EQ(display.y, 15);
  EXPECT_FLOAT_EQ(font_size, 22);  // rasterised at the zoom, drawn at 11 points
  EXPECT_FLOAT_EQ(font_scale, 0.5F);
  EXPECT_EQ(w, 680);
  EXPECT_EQ(h, 300);
  EXPECT_EQ(min_w, 680);
  EXPECT_EQ(min_h, 300);
  EXPECT_EQ(max_w, 680);
  EXPECT_EQ(max_h, 300);
  ASSERT_EQ(pointer.size(), 1U);
  EXPECT_EQ(pointer[0].button, PointerButton::secondary);
  EXPECT_EQ(pointer[0].clicks, 2);
  EXPECT_FLOAT_EQ(pointer[0].pos.x, 50);
  EXPECT_FLOAT_EQ(pointer[0].pos.y, 10);
}

TEST_F(InputTest, OuterPositionMovesTheWindow) {
  ScriptedApp app;
  int x = -1, y = -1;
  std::optional<ImVec2> reported;
  app.logic = [&](GuiContext& gui, int frame) {
    if (frame == 0) {
      // At zoom 0.8 the position (40, 50) in points becomes (32, 40) in pixels (40 × 0.8 and 50 ×
      // 0.8), while the viewport reports it back in points.
      gui.set_zoom(0.8F);
      gui.send(SetOuterPosition{ImVec2(40, 50)});
    }
    if (frame == 1) {
      SDL_GetWindowPosition(SDL_GetWindowFromID(gui.viewport().native_id), &x, &y);
      reported = gui.viewport().outer_position;
      gui.send(CloseWindow{});
    }
    gui.request_repaint();
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  EXPECT_EQ(x, 32);
  EXPECT_EQ(y, 40);
  ASSERT_TRUE(reported.has_value());
  EXPECT_FLOAT_EQ(reported->x, 40);
  EXPECT_FLOAT_EQ(reported->y, 50);
}

// The real pointer, through the X server's test extension: a press on the
// bar, a drag command, a move, a release, a move.
TEST_F(InputTest, StartWindowDragMovesTheWindowWhileThePrimaryButtonIsHeld) {
  // std::system returns nonzero when the shell cannot find xdotool, and the test is then skipped.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool is needed (scripts/setup installs it)";
  // A command counts as done only on exit status 0.
  auto xdotool = [](const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; };
  ScriptedApp app;
  int x0 = 0, y0 = 0;
  std::vector<std::pair<int, int>> positions;
  // These flags are shared between the pointer thread and the logic callback, so they are atomic.
  std::atomic<bool> drag_sent{false}, released{false}, done{false};
  std::thread pointer;
  app.logic = [&](GuiContext& gui, int frame) {
    SDL_Window* window = SDL_GetWindowFromID(gui.viewport().native_id);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    if (released) positions.emplace_back(x, y);
    if (frame == 0) {
      x0 = x;
      y0 = y;
      // The thread holds the wake_ui handle so that it can force one last frame when done;
      // wait_for polls for up to 500 × 10 ms = 5 s.
      pointer = std::thread([&, wake = gui.wake_ui()] {
        const auto wait_for = [](const std::atomic<bool>& flag) {
          for (int i = 0; i < 500 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return flag.load();
        };
        // The press lands at (x0 + 100, y0 + 15) on screen, inside the 680×30 bar. The pointer
        // moves only after the logic has answered the press with StartWindowDrag.
        if (xdotool("mousemove " + std::to_string(x0 + 100) + " " + std::to_string(y0 + 15) + " mousedown 1") &&
            wait_for(drag_sent)) {
          // The held pointer moves by (+60, +40), so the window should follow by the same offset.
          xdotool("mousemove " + std::to_string(x0 + 160) + " " + std::to_string(y0 + 55));
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          xdotool("mouseup 1");
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          // Positions are recorded only from here on, so the first one is where the drag left the
          // window.
          released = true;
          // This move after the release must not carry the window, so the last recorded position
          // matches the first.
          xdotool("mousemove " + std::to_string(x0 + 400) + " " + std::to_string(y0 + 300));
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        done = true;
        wake();
      });
    }
    for (const GuiEvent& event : gui.events())
      if (const auto* p = std::get_if<PointerEvent>(&event); p != nullptr && p->pressed) {
        gui.send(StartWindowDrag{});
        drag_sent = true;
      }
    if (done) gui.send(CloseWindow{});
    // The loop runs about every 20 ms, sampling the position until the thread sets done.
    gui.request_repaint_after(0.02);
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  // The thread refers to this test's locals, so it is joined before they go away.
  pointer.join();
  ASSERT_TRUE(drag_sent) << "the press never reached the window";
  ASSERT_FALSE(positions.empty());
  // Moved with the pointer while the button was held; left in place after.
  EXPECT_EQ(positions.front(), std::make_pair(x0 + 60, y0 + 40));
  EXPECT_EQ(positions.back(), std::make_pair(x0 + 60, y0 + 40));
}

}  // namespace
}  // namespace trovik
