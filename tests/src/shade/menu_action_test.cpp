/*
 * Tests two parts of the menu code. debug_report_tail is expected to keep the newest log lines
 * within a line limit and a byte limit. menu_action is expected to carry out each MenuAction
 * field. The Menu fixture runs menu_action on an AppRig at time 5.0, with settings saved to a
 * temporary configuration folder. Each test checks the app state, what the fake host received
 * (clipboard, visuals, zoom, commands) and what was saved.
 */
#include "src/shade/menu_action.h"

#include <gtest/gtest.h>

#include <fstream>

#include "src/shade/build_info.h"
#include "src/shade/settings.h"
#include "src/image/palette.h"
#include "tests/src/shade/app_rig.h"
#include "tests/src/shade/dev_log_child.h"
#include "tests/src/shade/settings_env.h"

namespace trovik {
namespace {

namespace fs = std::filesystem;

std::string lines_of(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// The tail keeps at most 150 lines and turns CRLF into LF, while a lone CR stays. The final break
// is dropped, and the newest line is kept alone even when it is over the byte limit, but an older
// huge line is dropped.
TEST(DebugReportTail, TheNewestLinesWithinTheLimits) {
  struct Case {
    const char* what;
    std::string log;
    std::string tail;
  };
  const std::string big(30'000, 'x');
  const std::string wide(200, 'w');  // 201 bytes a line with its break
  std::string wides;
  for (int i = 0; i < 150; ++i) wides += wide + "\n";
  // 122 lines take 122 × 201 = 24,522 bytes, and one more line would make 24,723, which exceeds
  // the limit.
  std::string last_wides;  // 24,576 / 201 = 122 lines fit
  for (int i = 0; i < 122; ++i) last_wides += (i ? "\n" : "") + wide;
  const Case cases[] = {
      {"empty", "", ""},
      {"one unterminated line", "a", "a"},
      {"crlf breaks", "a\r\nb\r\n", "a\nb"},
      {"a lone cr stays", "a\rb\nc\r", "a\rb\nc\r"},
      {"empty lines count", "\n\na\n", "\n\na"},
      {"1000 lines: the last 150", lines_of(1, 1000), lines_of(851, 1000).substr(0, lines_of(851, 1000).size() - 1)},
      {"a huge newest line alone", "old\n" + big + "\n", big},
      {"a huge older line is dropped", big + "\nnew\n", "new"},
      {"byte limit", wides, last_wides},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_report_tail(c.log), c.tail) << c.what;
}

// The header line holds the description, and the tail sits between a jsonl fence and a closing
// fence; an empty tail leaves one empty line between them.
TEST(DebugReport, Layout) {
  EXPECT_EQ(debug_report("trovik 0.1.0 (local) \u00b7 linux x86_64 \u00b7 voice", ""),
            "debug report \u00b7 trovik 0.1.0 (local) \u00b7 linux x86_64 \u00b7 voice\n```jsonl\n\n```\n");
  EXPECT_EQ(debug_report("b", "x\ny"), "debug report \u00b7 b\n```jsonl\nx\ny\n```\n");
}

// Saves go to a temporary configuration folder.
class Menu : public testing::SettingsEnv {
 protected:
  void act(MenuAction action) { menu_action(rig.app, rig.host, action, 5.0); }
  ShadeSettings saved() const { return read_shade_settings(); }
  // Checks whether the settings file exists at all, so actions that save nothing leave no file
  // behind.
  bool saved_any() const { return fs::exists(shade_settings_path()); }

  testing::AppRig rig;
};

// A default MenuAction touches nothing: no save, notice, clipboard, command, panel or token
// change.
TEST_F(Menu, AnEmptyActionDoesNothing) {
  const std::string token = rig.app.config.settings.token;
  act({});
  EXPECT_FALSE(saved_any());
  EXPECT_FALSE(rig.app.herd.notice);
  EXPECT_TRUE(rig.host.clipboard.empty());
  EXPECT_TRUE(rig.host.commands.empty());
  EXPECT_FALSE(rig.app.view.expanded);
  EXPECT_EQ(rig.app.config.settings.token, token);
}

// Without dev mode the report is neither copied nor announced.
TEST_F(Menu, TheDebugReportNeedsDevMode) {
  act({.copy_debug_report = true});
  EXPECT_TRUE(rig.host.clipboard.empty());
  EXPECT_FALSE(rig.app.herd.notice);
}

// The lambda reports success as a bool. Of the 300 logged lines, the report holds 151 to 300, then
// the closing fence.
TEST_F(Menu, TheDebugReportCopiesTheLogTail) {
  testing::expect_with_dev_log([](const fs::path& folder) {
    {
      // The inner scope closes the stream, so the log is complete on disk before menu_action reads
      // it.
      std::ofstream out(folder / "dev.jsonl", std::ios::binary | std::ios::app);
      out << lines_of(1, 300);
    }
    testing::AppRig rig;
    menu_action(rig.app, rig.host, {.copy_debug_report = true}, 1.0);
    if (rig.host.clipboard.size() != 1) return false;
    const std::string& report = rig.host.clipboard[0];
    const std::string head = "debug report \u00b7 " + build_description() + "\n```jsonl\n";
    const std::string tail = lines_of(151, 300) + "```\n";
    return report == head + tail && rig.notice() == "debug report copied: paste it where you got this build";
  });
}

// The style is saved as "system" or "skinned" in the settings file.
TEST_F(Menu, MenuStyleIsSaved) {
  act({.menu_system = true});
  EXPECT_TRUE(rig.app.config.settings.menu);
  EXPECT_TRUE(saved().menu);
  EXPECT_NE(read_all(shade_settings_path()).find(R"("menu":"system")"), std::string::npos);
  act({.menu_system = false});
  EXPECT_FALSE(saved().menu);
  EXPECT_NE(read_all(shade_settings_path()).find(R"("menu":"skinned")"), std::string::npos);
}

// The link form also opens the phone section and the panel. It fills in the default relay only
// when no address is typed, and a typed address is kept.
TEST_F(Menu, FormsAndThePanel) {
  act({.show_new_agent = true});
  EXPECT_TRUE(rig.app.view.show_new_agent);
  EXPECT_TRUE(rig.app.view.expanded);

  testing::AppRig fresh;
  menu_action(fresh.app, fresh.host, {.show_link_form = true}, 0);
  EXPECT_EQ(fresh.app.view.relay_input, kDefaultRelayAddress);
  EXPECT_TRUE(fresh.app.view.show_phone && fresh.app.view.show_link_form && fresh.app.view.expanded);
  fresh.app.view.relay_input = "https://my.relay";
  menu_action(fresh.app, fresh.host, {.show_link_form = true}, 0);
  EXPECT_EQ(fresh.app.view.relay_input, "https://my.relay");
}

// With neither a phone server nor a relay, both actions are ignored.
TEST_F(Menu, ThePhoneSectionNeedsAServerOrARelay) {
  act({.show_phone = true});
  EXPECT_FALSE(rig.app.view.show_phone);
  EXPECT_FALSE(rig.app.view.expanded);
  act({.copy_phone_link = true});
  EXPECT_TRUE(rig.host.clipboard.empty());
  EXPECT_FALSE(rig.app.herd.notice);
}

// Switching the phone on with no server running makes a new 32-character token, and switching it
// off keeps that token.
TEST_F(Menu, PhoneOnMakesANewTokenWhenNoServerRuns) {
  const std::string before = rig.app.config.settings.token;
  act({.phone = true});
  EXPECT_NE(rig.app.config.settings.token, before);
  EXPECT_EQ(rig.app.config.settings.token.size(), 32u);
  const std::string after = rig.app.config.settings.token;
  act({.phone = false});
  EXPECT_EQ(rig.app.config.settings.token, after);
}

TEST_F(Menu, DisconnectingTheRelayIsNoted) {
  act({.disconnect_relay = true});
  EXPECT_EQ(rig.notice(), "relay disconnected; the phone page still works on your own network");
}

// The host's visuals are cleared each round, so each look must send exactly one palette.
TEST_F(Menu, ABuiltInLookReplacesThePaletteAndIsSaved) {
  for (const char* look : {"ice", "amber", "classic"}) {
    SCOPED_TRACE(look);
    rig.host.visuals.clear();
    act({.skin = std::string(look)});
    EXPECT_EQ(rig.app.config.settings.skin, look);
    EXPECT_EQ(rig.app.look.palette, look_palette(look));
    ASSERT_EQ(rig.host.visuals.size(), 1u);
    EXPECT_EQ(rig.host.visuals[0], look_palette(look));
    EXPECT_EQ(saved().skin, look);
  }
  EXPECT_EQ(look_palette("ice").bg, rgb(0x141a21));
}

// The host gets 1.2 while the setting keeps 1.5. The window size is zeroed so that it is sent
// again.
TEST_F(Menu, ZoomSetsTheFactorSavesAndResendsTheSize) {
  rig.app.view.window_w = 680;
  rig.app.view.window_h = 30;
  act({.zoom = 1.5f});
  EXPECT_FLOAT_EQ(rig.host.zoom_factor, 1.2f);
  EXPECT_FLOAT_EQ(rig.app.config.settings.zoom, 1.5f);
  EXPECT_FLOAT_EQ(saved().zoom, 1.5f);
  EXPECT_EQ(rig.app.view.window_w, 0.0f);
  EXPECT_EQ(rig.app.view.window_h, 0.0f);
}

TEST_F(Menu, QuitClosesTheWindow) {
  act({.quit = true});
  EXPECT_TRUE(rig.host.sent<CloseWindow>());
}

// One action with several fields applies all of them, the skin, zoom, form and quit alike.
TEST_F(Menu, SeveralFieldsTakeEffectInOrder) {
  act({.skin = std::string("ice"), .zoom = 2.0f, .show_new_agent = true, .quit = true});
  const ShadeSettings s = saved();
  EXPECT_EQ(s.skin, "ice");
  EXPECT_FLOAT_EQ(s.zoom, 2.0f);
  EXPECT_TRUE(rig.app.view.show_new_agent);
  EXPECT_TRUE(rig.host.sent<CloseWindow>());
}

}  // namespace
}  // namespace trovik
