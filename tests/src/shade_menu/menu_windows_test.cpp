// The menu's two windows in a real shell under Xvfb: their titles, sizes and
// places, the hover delay that opens a section window, a click that asks for
// something and closes the menu, Escape, the monitor's edges and focus lost.

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/shade/app.h"
#include "src/shade/ui/menu.h"
#include "tests/src/gui/gui_test_support.h"

namespace trovik {
namespace {

using test::run_scripted;
using test::ScriptedApp;
using MenuWindows = test::GuiTest;

SDL_Window* find_window(const std::string& title) {
  for (Uint32 id = 1; id < 256; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window != nullptr && title == SDL_GetWindowTitle(window)) return window;
  }
  return nullptr;
}

bool shown(SDL_Window* window) { return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0; }

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};
Geometry geometry(SDL_Window* window) {
  Geometry g;
  SDL_GetWindowPosition(window, &g.x, &g.y);
  SDL_GetWindowSize(window, &g.w, &g.h);
  return g;
}

// The real pointer moves (a pushed motion would be undone by the real
// pointer's next event); the button is pushed.
void push_pointer(SDL_Window* window, int x, int y, Uint32 type) {
  if (type == SDL_MOUSEMOTION) {
    SDL_WarpMouseInWindow(window, x, y);
    return;
  }
  SDL_Event event{};
  event.type = type;
  event.button.windowID = SDL_GetWindowID(window);
  event.button.button = SDL_BUTTON_LEFT;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  SDL_PushEvent(&event);
}

void push_escape(SDL_Window* window) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.windowID = SDL_GetWindowID(window);
  event.key.keysym.sym = SDLK_ESCAPE;
  event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  SDL_PushEvent(&event);
}

bool empty(const MenuAction& a) {
  return !a.skin && !a.zoom && !a.show_phone && !a.copy_phone_link && !a.disconnect_relay && !a.show_link_form &&
         !a.show_new_agent && !a.copy_debug_report && !a.quit && !a.phone && !a.model_path;
}

void push_text(SDL_Window* window, const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = SDL_GetWindowID(window);
  SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
  SDL_PushEvent(&event);
}

// Runs the menu in every frame of a scripted shell; `step` drives the test
// and returns false once it is done.
struct MenuScript {
  ShadeApp app;
  std::optional<MenuState> menu;
  std::vector<MenuAction> asked;

  void run(const std::function<bool(GuiContext&, MenuScript&)>& step) {
    ScriptedApp scripted;
    scripted.logic = [&](GuiContext& gui, int) { gui.request_repaint_after(0.02); };
    scripted.ui = [&](GuiContext& gui, int) {
      if (!step(gui, *this)) {
        gui.send(CloseWindow{});
        return;
      }
      const MenuAction action = draw_menus(menu, app, app.config.model_text, gui, gui.now());
      if (!empty(action)) asked.push_back(action);
    };
    ASSERT_TRUE(run_scripted(scripted, trovik_window()));
  }
};

TEST_F(MenuWindows, HoverOpensTheSectionBesideTheMainWindowAndAClickAsksAndCloses) {
  MenuScript script;
  int phase = 0;
  double hovered_at = 0, opened_at = 0;
  Geometry main{}, section{};
  script.run([&](GuiContext& gui, MenuScript& s) {
    SDL_Window* main_window = find_window("trovik menu");
    SDL_Window* size_window = find_window("trovik menu size");
    switch (phase) {
      case 0:
        open_menu(s.menu, ImVec2(100, 200));
        phase = 1;
        return true;
      case 1:
        if (!shown(main_window)) return true;
        main = geometry(main_window);
        // Over the "size" row, the second: rows start 4 below the top.
        push_pointer(main_window, 50, 34, SDL_MOUSEMOTION);
        hovered_at = gui.now();
        phase = 2;
        return true;
      case 2:
        if (!shown(size_window)) return true;
        opened_at = gui.now();
        section = geometry(size_window);
        // "2×", the third row of the size section.
        push_pointer(size_window, 30, 54, SDL_MOUSEMOTION);
        phase = 3;
        return true;
      case 3:
        push_pointer(size_window, 30, 54, SDL_MOUSEBUTTONDOWN);
        phase = 4;
        return true;
      case 4:
        push_pointer(size_window, 30, 54, SDL_MOUSEBUTTONUP);
        phase = 5;
        return true;
      default:
        return s.menu.has_value() && gui.now() < 15;
    }
  });
  EXPECT_EQ(phase, 5);
  EXPECT_EQ(main.x, 100);
  EXPECT_EQ(main.y, 200);
  EXPECT_EQ(main.w, 170);
  EXPECT_EQ(main.h, 4 + 5 * 20 + 6 + 20 + 4) << "five sections, a separator and quit";
  EXPECT_GE(opened_at - hovered_at, 0.15) << "the hover delay";
  EXPECT_EQ(section.x, 100 + 170 - 3);
  EXPECT_EQ(section.y, 200 + 24 - 4);
  EXPECT_EQ(section.w, 110);
  EXPECT_EQ(section.h, 4 + 3 * 20 + 4);
  EXPECT_FALSE(script.menu) << "the click closed the menu";
  ASSERT_EQ(script.asked.size(), 1U);
  ASSERT_TRUE(script.asked[0].zoom);
  EXPECT_EQ(*script.asked[0].zoom, 2.0f);
  EXPECT_FALSE(script.asked[0].quit);
}

TEST_F(MenuWindows, AtTheMonitorsCornerTheMenuFlipsAndEscapeClosesItAskingNothing) {
  MenuScript script;
  int phase = 0;
  Geometry main{};
  std::optional<ImVec2> monitor;
  script.run([&](GuiContext& gui, MenuScript& s) {
    SDL_Window* main_window = find_window("trovik menu");
    switch (phase) {
      case 0:
        monitor = gui.viewport().monitor_size;
        if (!monitor) return false;
        open_menu(s.menu, ImVec2(monitor->x - 30, monitor->y - 10));
        phase = 1;
        return true;
      case 1:
        if (!shown(main_window)) return true;
        main = geometry(main_window);
        push_escape(main_window);
        phase = 2;
        return true;
      default:
        return s.menu.has_value() && gui.now() < 15;
    }
  });
  ASSERT_TRUE(monitor) << "Xvfb reports its screen";
  EXPECT_EQ(phase, 2);
  EXPECT_EQ(main.x, static_cast<int>(monitor->x) - 30 - 170) << "opens to the pointer's left";
  EXPECT_EQ(main.y, static_cast<int>(monitor->y) - 134) << "pushed up to the bottom edge";
  EXPECT_FALSE(script.menu);
  EXPECT_TRUE(script.asked.empty());
}

TEST_F(MenuWindows, FocusLostForAQuarterSecondClosesTheMenu) {
  MenuScript script;
  int phase = 0;
  double focused_at = 0, closed_at = 0;
  script.run([&](GuiContext& gui, MenuScript& s) {
    SDL_Window* main_window = find_window("trovik menu");
    switch (phase) {
      case 0:
        open_menu(s.menu, ImVec2(300, 300));
        phase = 1;
        return true;
      case 1:
        if (!shown(main_window) || SDL_GetKeyboardFocus() != main_window) return true;
        // Focus goes back to the bar window, as a click there would do; this
        // frame's menu still has it.
        focused_at = gui.now();
        SDL_SetWindowInputFocus(find_window("TROVIK"));
        phase = 2;
        return true;
      default:
        if (!s.menu) {
          closed_at = gui.now();
          return false;
        }
        return gui.now() < 15;
    }
  });
  EXPECT_EQ(phase, 2);
  EXPECT_FALSE(script.menu);
  EXPECT_GT(closed_at - focused_at, 0.25) << "stays open through the grace time";
  EXPECT_TRUE(script.asked.empty());
}

// How the typed model path's field is left, after the voice section is open
// and the field holds an edit.
enum class Leaving { focus_lost, other_section, escape };

class ModelFieldLeft : public MenuWindows, public ::testing::WithParamInterface<Leaving> {};

// Leaving the model field in any way hands its edit over, as a click inside
// the menu does: the menu closing when its windows lose the focus, another
// section taking the field's window, Escape.
TEST_P(ModelFieldLeft, HandsTheEditOver) {
  MenuScript script;
  script.app.config.voice.model = "/models/old.bin";
  script.app.config.model_text.clear();  // the field, emptied
  int phase = 0;
  script.run([&](GuiContext& gui, MenuScript& s) {
    SDL_Window* main_window = find_window("trovik menu");
    SDL_Window* voice = find_window("trovik menu voice");
    switch (phase) {
      case 0:
        open_menu(s.menu, ImVec2(100, 100));
        phase = 1;
        return true;
      case 1:
        if (!shown(main_window)) return true;
        push_pointer(main_window, 50, 4 + 4 * 20 + 10, SDL_MOUSEMOTION);
        push_pointer(main_window, 50, 4 + 4 * 20 + 10, SDL_MOUSEBUTTONDOWN);  // "voice", the fifth row
        push_pointer(main_window, 50, 4 + 4 * 20 + 10, SDL_MOUSEBUTTONUP);
        phase = 2;
        return true;
      case 2: {
        if (!shown(voice)) return true;
        // The field: the last row but one, over the frame's 4 points.
        const int field_y = geometry(voice).h - 4 - 20 - 10;
        push_pointer(voice, 200, field_y, SDL_MOUSEMOTION);
        push_pointer(voice, 200, field_y, SDL_MOUSEBUTTONDOWN);
        push_pointer(voice, 200, field_y, SDL_MOUSEBUTTONUP);
        push_text(voice, "/models/new.bin");
        phase = 3;
        return true;
      }
      case 3:
        if (s.app.config.model_text != "/models/new.bin") return true;
        switch (GetParam()) {
          case Leaving::focus_lost: SDL_SetWindowInputFocus(find_window("TROVIK")); break;
          case Leaving::other_section:  // "size", the second row
            push_pointer(main_window, 50, 4 + 20 + 10, SDL_MOUSEMOTION);
            push_pointer(main_window, 50, 4 + 20 + 10, SDL_MOUSEBUTTONDOWN);
            push_pointer(main_window, 50, 4 + 20 + 10, SDL_MOUSEBUTTONUP);
            break;
          case Leaving::escape: push_escape(voice); break;
        }
        phase = 4;
        return true;
      default:
        return s.asked.empty() && gui.now() < 15;
    }
  });
  EXPECT_EQ(phase, 4);
  ASSERT_EQ(script.asked.size(), 1U);
  EXPECT_EQ(script.asked[0].model_path, "/models/new.bin");
}

INSTANTIATE_TEST_SUITE_P(Ways, ModelFieldLeft,
                         ::testing::Values(Leaving::focus_lost, Leaving::other_section, Leaving::escape),
                         [](const ::testing::TestParamInfo<Leaving>& info) {
                           switch (info.param) {
                             case Leaving::focus_lost: return std::string("FocusLost");
                             case Leaving::other_section: return std::string("OtherSection");
                             case Leaving::escape: return std::string("Escape");
                           }
                           return std::string("Unknown");
                         });

}  // namespace
}  // namespace trovik
