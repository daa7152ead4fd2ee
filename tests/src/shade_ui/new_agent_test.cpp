// The new-agent form in a headless frame: typed text survives Esc, and the
// kind list opens below its picker however short the window is.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>

#include "src/shade/ui/new_agent.h"
#include "tests/src/shade_ui/ui_test_support.h"

namespace trovik {
namespace {

using testing::DrawRig;

using testing::kClassic;
using testing::kClassicInks;
constexpr float kTop = 30;  // the form's top, under the bar

class NewAgentFormTest : public ::testing::Test {
 protected:
  // A window just tall enough for the bar and the form.
  DrawRig rig{ImVec2(680, kTop + 60)};
  std::vector<std::string> kinds{"claude", "codex", "pi", "hermes", "aider", "goose", "opencode", "gemini"};
  std::vector<std::string> folders;
  NewAgentTexts texts;
  std::optional<float> needed;
  std::vector<UiAction> actions;

  void frame(ImVec2 pointer = {-100, -100}, bool held = false) {
    rig.frame(
        [&](GuiContext& gui) {
          ImGui::SetCursorScreenPos(ImVec2(0, kTop));
          NewAgentForm form{gui, kClassic, kClassicInks, kinds, folders, texts, needed, actions};
          draw_new_agent_form(form);
        },
        pointer, held);
  }
  void click(ImVec2 at) {
    frame(at, true);
    frame(at, false);
  }
  static void set_escape(bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Escape] = 41;
    io.KeysDown[41] = down;
  }
};

TEST_F(NewAgentFormTest, EscLeavesTheFolderFieldAndKeepsWhatWasTyped) {
  const ImVec2 folder_field(680 - 200, kTop + 14);
  click(folder_field);
  ImGui::GetIO().AddInputCharactersUTF8("/home/me/project");
  frame();
  EXPECT_EQ(texts.folder, "/home/me/project");
  set_escape(true);
  frame();
  set_escape(false);
  frame();
  EXPECT_EQ(texts.folder, "/home/me/project");
  EXPECT_EQ(ImGui::GetActiveID(), 0u) << "Esc leaves the field";
  // Typing again after Esc goes nowhere; a click back in adds to the text.
  ImGui::GetIO().AddInputCharactersUTF8("x");
  frame();
  EXPECT_EQ(texts.folder, "/home/me/project");
}

// The open list: the active popup window's rectangle.
std::optional<ImRect> open_list() {
  for (ImGuiWindow* window : GImGui->Windows) {
    if ((window->Flags & ImGuiWindowFlags_Popup) && window->Active && !window->Hidden) return window->Rect();
  }
  return std::nullopt;
}

TEST_F(NewAgentFormTest, TheKindListOpensBelowItsPickerInAShortWindow) {
  texts.kind = "codex";
  const ImVec2 picker(40 + 50, kTop + 4 + 10);
  click(picker);
  for (int i = 0; i < 4 && !open_list(); ++i) frame();
  const std::optional<ImRect> list = open_list();
  ASSERT_TRUE(list);
  EXPECT_FLOAT_EQ(list->Min.x, 40);
  EXPECT_GE(list->Min.y, kTop + 24) << "the list covers its picker";
  EXPECT_LE(list->Min.y, kTop + 25);
  // The window grows to show all of it.
  ASSERT_TRUE(needed);
  EXPECT_GE(*needed, list->Max.y);
  // Its first row, "claude", picks that kind and closes the list.
  const ImVec2 row(60, list->Min.y + 8);
  frame(row);
  click(row);
  EXPECT_EQ(texts.kind, "claude");
  frame();
  EXPECT_FALSE(open_list());
}

// The glyphs of the open list, one row per group, top to bottom.
std::vector<std::vector<testing::TextBox>> list_rows() {
  std::vector<std::vector<testing::TextBox>> rows;
  for (ImGuiWindow* window : GImGui->Windows) {
    if (!(window->Flags & ImGuiWindowFlags_Popup) || !window->Active || window->Hidden) continue;
    testing::Raster raster(1, 1);
    raster.paint(*window->DrawList);
    float row_top = -1e9f;
    for (const testing::TextBox& g : raster.glyphs()) {
      const float middle = (g.min.y + g.max.y) / 2;
      if (rows.empty() || middle > row_top + 8) {
        rows.emplace_back();
        row_top = middle;
      }
      rows.back().push_back(g);
    }
  }
  return rows;
}

// A row's look: each glyph's box from the row's first glyph, in whole points.
std::vector<std::array<int, 4>> row_look(const std::vector<testing::TextBox>& row) {
  std::vector<std::array<int, 4>> look;
  for (const testing::TextBox& g : row) {
    const ImVec2 o = row.front().min;
    look.push_back({static_cast<int>(std::lround(g.min.x - o.x)), static_cast<int>(std::lround(g.min.y - o.y)),
                    static_cast<int>(std::lround(g.max.x - o.x)), static_cast<int>(std::lround(g.max.y - o.y))});
  }
  return look;
}

// Folders longer than the list, two of them under one parent: the list stays
// inside the window, a folder that fits shows whole, a longer one is cut at
// its start so that its end tells it from its neighbour, and its whole path
// shows on hover.
TEST_F(NewAgentFormTest, TheKnownListShowsFoldersThatCanBeToldApart) {
  rig.resize(ImVec2(680, 300));
  const std::string parent = "/tmp/trovik-test.PvmZ3q/" + std::string(90, 'p') + "/projects";
  folders = {parent + "/api-server", parent + "/web-client", "/srv/shop/api"};
  const ImVec2 known(680 - 84 + 35, kTop + 14);
  click(known);
  for (int i = 0; i < 4 && !open_list(); ++i) frame();
  frame();
  const std::optional<ImRect> list = open_list();
  ASSERT_TRUE(list);
  EXPECT_GE(list->Min.x, 0);
  EXPECT_LE(list->Max.x, 680);
  const auto rows = list_rows();
  ASSERT_EQ(rows.size(), folders.size());
  for (const auto& row : rows) {
    for (const testing::TextBox& g : row) {
      EXPECT_GE(g.min.x, list->Min.x);
      EXPECT_LE(g.max.x, list->Max.x);
    }
  }
  EXPECT_LT(rows[0].size(), testing::glyph_count(folders[0])) << "cut";
  EXPECT_NE(row_look(rows[0]), row_look(rows[1])) << "two folders under one parent look alike";
  EXPECT_EQ(rows[2].size(), testing::glyph_count(folders[2])) << "a folder that fits shows whole";

  const ImVec2 on_row((rows[1].front().min.x + rows[1].back().max.x) / 2, rows[1].front().max.y - 3);
  frame(on_row);
  frame(on_row);
  EXPECT_EQ(testing::hover_text_glyphs(), testing::glyph_count(folders[1]));
}

}  // namespace
}  // namespace trovik
