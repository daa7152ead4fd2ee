// Extra borderless windows: drawn in the frame that describes them, fed their
// own input, closed when a frame no longer describes them.

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/gui/shell.h"
#include "tests/src/gui/gui_test_support.h"

namespace trovik {
namespace {

using test::run_scripted;
using test::ScriptedApp;

using ExtraWindowTest = test::GuiTest;

ExtraWindow menu_window(ExtraWindowKind kind = ExtraWindowKind::popup_menu, bool take_focus = false) {
  return ExtraWindow{.id = "trovik menu",
                     .position = ImVec2(100, 120),
                     .size = ImVec2(170, 40),
                     .take_focus = take_focus,
                     .kind = kind};
}

struct Seen {
  int body_runs = 0;
  Uint32 native_id = 0;
  Uint32 flags = 0;
  int w = 0, h = 0, x = 0, y = 0;
  bool own_context = false;
  bool shared_atlas = false;
  bool shared_style = false;
  bool focused = false;
};

void watch_body(Seen& seen, ImGuiContext* main, ImFontAtlas* atlas, const WindowFrame& frame) {
  ++seen.body_runs;
  seen.native_id = frame.native_id;
  seen.focused = seen.focused || frame.focused;
  SDL_Window* window = SDL_GetWindowFromID(frame.native_id);
  ASSERT_NE(window, nullptr);
  seen.flags = SDL_GetWindowFlags(window);
  SDL_GetWindowSize(window, &seen.w, &seen.h);
  SDL_GetWindowPosition(window, &seen.x, &seen.y);
  seen.own_context = ImGui::GetCurrentContext() != main;
  seen.shared_atlas = ImGui::GetIO().Fonts == atlas;
  seen.shared_style = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x == 0.25F;
  ImGui::TextUnformatted("quit");
}

struct KindCase {
  ExtraWindowKind kind;
  Uint32 expected_flags;
};

class ExtraWindowKinds : public test::GuiTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ExtraWindowKinds, OpensInTheSameFrameAndClosesWhenNoLongerDescribed) {
  ScriptedApp app;
  Seen seen;
  int runs_seen_right_after_show = -1;
  bool gone_after_undescribed = false;
  app.logic = [&](GuiContext& gui, int frame) {
    gui.style().Colors[ImGuiCol_WindowBg] = ImVec4(0.25F, 0.25F, 0.25F, 1);
    if (frame == 4) {
      // Frame 3 did not describe the window: it is gone by now.
      gone_after_undescribed = SDL_GetWindowFromID(seen.native_id) == nullptr;
      gui.send(CloseWindow{});
    }
    gui.request_repaint();
  };
  app.ui = [&](GuiContext& gui, int frame) {
    if (frame > 2) return;
    ImGuiContext* main = ImGui::GetCurrentContext();
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const int before = seen.body_runs;
    ASSERT_TRUE(gui.show_window(menu_window(GetParam().kind, /*take_focus=*/true),
                                [&](const WindowFrame& f) { watch_body(seen, main, atlas, f); }));
    if (frame == 0) runs_seen_right_after_show = seen.body_runs - before;
    EXPECT_EQ(ImGui::GetCurrentContext(), main);
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  EXPECT_EQ(runs_seen_right_after_show, 1);
  EXPECT_EQ(seen.body_runs, 3);
  EXPECT_EQ(seen.flags & GetParam().expected_flags, GetParam().expected_flags);
  EXPECT_TRUE(seen.flags & SDL_WINDOW_SHOWN);
  EXPECT_EQ(seen.w, 170);
  EXPECT_EQ(seen.h, 40);
  EXPECT_EQ(seen.x, 100);
  EXPECT_EQ(seen.y, 120);
  EXPECT_TRUE(seen.own_context);
  EXPECT_TRUE(seen.shared_atlas);
  EXPECT_TRUE(seen.shared_style);
  EXPECT_TRUE(seen.focused) << "a window that asks for focus gets it";
  EXPECT_TRUE(gone_after_undescribed);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExtraWindowKinds,
    ::testing::Values(KindCase{ExtraWindowKind::popup_menu, SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU},
                      KindCase{ExtraWindowKind::tool,
                               SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR}));

TEST_F(ExtraWindowTest, InputGoesToTheWindowItWasSentTo) {
  ScriptedApp app;
  Uint32 menu_id = 0;
  std::vector<GuiEvent> menu_events;
  std::vector<GuiEvent> main_events;
  bool menu_saw_click = false;
  bool main_saw_click = false;
  app.logic = [&](GuiContext& gui, int frame) {
    main_events.insert(main_events.end(), gui.events().begin(), gui.events().end());
    main_saw_click = main_saw_click || ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    if (frame == 1) {
      SDL_Event key{};
      key.type = SDL_KEYDOWN;
      key.key.windowID = menu_id;
      key.key.keysym.sym = SDLK_ESCAPE;
      key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
      SDL_PushEvent(&key);
      SDL_Event press{};
      press.type = SDL_MOUSEBUTTONDOWN;
      press.button.windowID = menu_id;
      press.button.button = SDL_BUTTON_LEFT;
      press.button.clicks = 1;
      press.button.x = 10;
      press.button.y = 10;
      SDL_PushEvent(&press);
      press.type = SDL_MOUSEBUTTONUP;
      SDL_PushEvent(&press);
    }
    if (frame == 4) gui.send(CloseWindow{});
    gui.request_repaint();
  };
  app.ui = [&](GuiContext& gui, int) {
    ASSERT_TRUE(gui.show_window(menu_window(), [&](const WindowFrame& f) {
      menu_id = f.native_id;
      menu_events.insert(menu_events.end(), f.events.begin(), f.events.end());
      menu_saw_click = menu_saw_click || ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    }));
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  ASSERT_EQ(menu_events.size(), 3U);
  const auto* key = std::get_if<KeyPress>(&menu_events[0]);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->key, Key::escape);
  const auto* press = std::get_if<PointerEvent>(&menu_events[1]);
  ASSERT_NE(press, nullptr);
  EXPECT_TRUE(press->pressed);
  EXPECT_TRUE(main_events.empty());
  EXPECT_TRUE(menu_saw_click);
  EXPECT_FALSE(main_saw_click);
}

// Input of every window keeps its order across windows: keys typed into a
// menu reach it before a click that followed them on the main window.
TEST_F(ExtraWindowTest, KeysTypedIntoAWindowComeBeforeALaterClickInAnother) {
  ScriptedApp app;
  Uint32 menu_id = 0;
  std::vector<int> key_frames;
  int click_frame = -1;
  app.logic = [&](GuiContext& gui, int frame) {
    for (const GuiEvent& event : gui.events())
      if (std::holds_alternative<PointerEvent>(event) && click_frame < 0) click_frame = frame;
    if (frame == 1) {
      for (SDL_Keycode sym : {SDLK_a, SDLK_BACKSPACE, SDLK_BACKSPACE}) {
        SDL_Event key{};
        key.key.windowID = menu_id;
        key.key.keysym.sym = sym;
        key.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        key.type = SDL_KEYDOWN;
        SDL_PushEvent(&key);
        key.type = SDL_KEYUP;
        SDL_PushEvent(&key);
      }
      SDL_Event press{};
      press.type = SDL_MOUSEBUTTONDOWN;
      press.button.windowID = gui.viewport().native_id;
      press.button.button = SDL_BUTTON_LEFT;
      press.button.clicks = 1;
      SDL_PushEvent(&press);
    }
    if (click_frame >= 0 || frame == 40) gui.send(CloseWindow{});
    gui.request_repaint();
  };
  app.ui = [&](GuiContext& gui, int frame) {
    ASSERT_TRUE(gui.show_window(menu_window(), [&](const WindowFrame& f) {
      menu_id = f.native_id;
      for (const GuiEvent& event : f.events)
        if (std::holds_alternative<KeyPress>(event)) key_frames.push_back(frame);
    }));
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  ASSERT_EQ(key_frames.size(), 3U);
  ASSERT_GE(click_frame, 0);
  EXPECT_LT(key_frames.back(), click_frame);
}

TEST_F(ExtraWindowTest, SystemCloseRequestReachesTheBody) {
  ScriptedApp app;
  Uint32 menu_id = 0;
  bool close_requested = false;
  app.logic = [&](GuiContext& gui, int frame) {
    if (frame == 1) {
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      close.window.windowID = menu_id;
      SDL_PushEvent(&close);
    }
    if (frame == 4 || close_requested) gui.send(CloseWindow{});
    gui.request_repaint();
  };
  app.ui = [&](GuiContext& gui, int) {
    ASSERT_TRUE(gui.show_window(menu_window(), [&](const WindowFrame& f) {
      menu_id = f.native_id;
      close_requested = close_requested || f.close_requested;
    }));
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  EXPECT_TRUE(close_requested);
  EXPECT_LT(app.frames, 5) << "closing the menu must not close the main window first";
}

TEST_F(ExtraWindowTest, InvisibleWindowRunsItsBodyAndFollowsItsDescription) {
  ScriptedApp app;
  std::vector<Uint32> flags;
  std::vector<std::pair<int, int>> sizes;
  app.logic = [&](GuiContext& gui, int frame) {
    if (frame == 3) gui.send(CloseWindow{});
    gui.request_repaint();
  };
  app.ui = [&](GuiContext& gui, int frame) {
    ExtraWindow window = menu_window();
    window.visible = frame > 0;  // measured invisibly first
    window.size = frame > 1 ? ImVec2(200, 60) : ImVec2(170, 40);
    ASSERT_TRUE(gui.show_window(window, [&](const WindowFrame& f) {
      SDL_Window* native = SDL_GetWindowFromID(f.native_id);
      flags.push_back(SDL_GetWindowFlags(native));
      sizes.emplace_back(static_cast<int>(f.size.x), static_cast<int>(f.size.y));
    }));
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  ASSERT_EQ(flags.size(), 4U);  // frame 3 draws before the window closes
  EXPECT_FALSE(flags[0] & SDL_WINDOW_SHOWN);
  EXPECT_TRUE(flags[1] & SDL_WINDOW_SHOWN);
  EXPECT_EQ(sizes[0], std::make_pair(170, 40));
  EXPECT_EQ(sizes[2], std::make_pair(200, 60));
}

TEST_F(ExtraWindowTest, AWindowInsideAnotherWindowsBodyIsRefused) {
  ScriptedApp app;
  std::optional<std::expected<void, std::string>> nested;
  app.ui = [&](GuiContext& gui, int) {
    ASSERT_TRUE(gui.show_window(menu_window(), [&](const WindowFrame&) {
      ExtraWindow inner = menu_window();
      inner.id = "trovik menu skin";
      nested = gui.show_window(inner, [](const WindowFrame&) { ADD_FAILURE() << "the nested body ran"; });
    }));
    gui.send(CloseWindow{});
  };
  ASSERT_TRUE(run_scripted(app, trovik_window()));
  ASSERT_TRUE(nested.has_value());
  ASSERT_FALSE(*nested);
  EXPECT_NE(nested->error().find("inside another"), std::string::npos);
}

}  // namespace
}  // namespace trovik
