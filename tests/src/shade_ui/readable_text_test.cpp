// Text in every real skin's colours: each text colour on each fill the bar,
// the panel and the menus draw text on; then the whole panel (phone section,
// new-agent form, set-up help, cards in every state, footer) drawn in a
// headless frame with each fixture skin's palette, and every text checked
// against the fill painted under it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "src/shade/ui/bar_layout.h"
#include "src/shade/ui/panel.h"
#include "src/shade/ui/phone_section.h"
#include "src/shade/ui/visuals.h"
#include "src/wsz/skin_files.h"
#include "tests/src/shade_ui/panel_frame.h"
#include "tests/src/shade_ui/ui_test_support.h"
#include "tests/support/fixtures.h"

namespace trovik {
namespace {

using testing::DrawRig;
using testing::Raster;

constexpr const char* kSkins[] = {
    "AmigaPPC-dark.wsz", "Green-Dimension-V2.wsz", "Internet-Archive.wsz", "MacOSXAqua1-5.wsz",
    "My_Funny_Valentine.wsz", "Paper-Amp.wsz", "Skinner_Atlas.wsz", "Sonic_Attitude.wsz",
    "TopazAmp1-2.wsz", "Vizor1-01.wsz", "XMMS-Turquoise.wsz", "ZaxonRemake1-0.wsz",
    "base-2.91.wsz", "rei_1.wsz", "skin-database-fixture-60.wsz", "yaxay-crwhobbesw.wsz",
};

CardRow card(std::string pane, AgentStatus status, bool open) {
  CardRow row;
  row.pane = std::move(pane);
  row.label = "CLAUDE";
  row.folder = "~/shop/api";
  row.workspace = "shop";
  row.text = "wired the checkout route";
  row.status = status;
  row.open = open;
  row.since = 5;
  return row;
}

// One card in each state a card can be drawn in.
std::vector<CardRow> every_card() {
  std::vector<CardRow> rows;
  CardRow asking = card("w1:p1", AgentStatus::blocked, true);
  asking.needs = asking.front = true;
  asking.choices = {{"1", "Yes"}, {"2", "No, and tell it what to do differently"}};
  asking.screen = {"Bash command", "", "  Do you want to proceed?", "  \u276f 1. Yes", "    2. No"};
  asking.turns = make_turn_list({{"ship it to staging", TurnRole::user},
                                 {"I'll wire Checkout through the billing client.", TurnRole::assistant},
                                 {"shell \u00b7 bun test", TurnRole::tool}});
  rows.push_back(asking);
  CardRow answered = card("w1:p2", AgentStatus::blocked, true);
  answered.needs = true;
  answered.screen = {"  Which layout?", "  \u276f 1. Grid of cards"};
  answered.pending = RowPending{"1", "Grid of cards", 1.6};
  rows.push_back(answered);
  CardRow done = card("w1:p3", AgentStatus::done, true);  // an empty screen and an empty draft
  done.needs = true;
  rows.push_back(done);
  CardRow working = card("w1:p4", AgentStatus::working, true);
  working.screen = {"\u280b Working\u2026 (esc to interrupt)"};
  rows.push_back(working);
  rows.push_back(card("w1:p5", AgentStatus::done, false));
  rows.push_back(card("w1:p6", AgentStatus::idle, false));
  rows.push_back(card("w1:p7", AgentStatus::unknown, false));
  return rows;
}

float luma_of(ImU32 c) {
  return 0.299f * static_cast<float>(c & 0xff) + 0.587f * static_cast<float>((c >> 8) & 0xff) +
         0.114f * static_cast<float>((c >> 16) & 0xff);
}

float gap(Rgba a, Rgba b) { return std::fabs(luma(a) - luma(b)); }

TEST(ReadableText, EveryTextColourStandsApartFromEveryFillInEveryRealSkin) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  for (const char* file : kSkins) {
    SCOPED_TRACE(file);
    const auto skin = read_skin_file(dir / file);
    ASSERT_TRUE(skin) << skin.error();
    const Palette& p = skin->analysis.palette;
    const TextInks inks = text_inks(p, PaletteSource::skin);
    const std::pair<const char*, Rgba Inks::*> texts[] = {
        {"fg", &Inks::fg},       {"dim", &Inks::dim},     {"hi", &Inks::hi},       {"lcd", &Inks::lcd},
        {"lcd_dim", &Inks::lcd_dim}, {"amber", &Inks::amber}, {"alert", &Inks::alert}, {"sel_fg", &Inks::sel_fg}};
    const std::tuple<const char*, Rgba, const Inks&> fills[] = {
        {"panel", p.panel, inks.panel}, {"btn", p.btn, inks.btn}, {"edge", p.edge, inks.edge},
        {"well", p.well, inks.well},    {"bg", p.bg, inks.bg},    {"sel", p.sel, inks.sel}};
    const Inks own = palette_inks(p);
    for (const auto& [fill_name, fill, on] : fills) {
      for (const auto& [text_name, member] : texts) {
        SCOPED_TRACE(std::string(text_name) + " on " + fill_name);
        const Rgba ink = on.*member;
        EXPECT_GE(gap(ink, fill), 100);
        // A text that stood apart keeps its colour.
        if (gap(own.*member, fill) >= 100) {
          EXPECT_EQ(ink, own.*member);
        }
      }
    }
    // The skinned bar: the summary's lcd on the font's own background, and
    // black on the badge.
    EXPECT_GE(gap(p.lcd, skin->analysis.text_background), 100);
    EXPECT_GE(gap(rgb(0x000000), badge_colour(p.amber)), 100);
    EXPECT_GE(gap(rgb(0x000000), badge_colour(p.alert)), 100);
  }
}

bool is_light(const std::vector<ImVec2>& lights, int x, int y) {
  return std::ranges::any_of(lights, [&](ImVec2 c) { return std::fabs(c.x - x) < 6 && std::fabs(c.y - y) < 6; });
}

TEST(ReadableText, EveryTextOfThePanelStandsApartFromItsFillInEveryRealSkin) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  DrawRig rig(ImVec2(680, 1400));
  const std::vector<CardRow> rows = every_card();
  Herd herd;
  herd.state = TavroState::down("not running");
  const SetupHelp setup{std::string("/opt/tavro/bin/tavro"), std::string("no terminal found")};
  const std::vector<std::string> kinds{"claude", "codex"};
  // The lights' discs are quads from the font atlas, as glyphs are: they are
  // told apart by their place, 14 in from each card header's left, at its
  // middle, under the phone section, the form and the set-up help.
  std::vector<ImVec2> lights;
  float top = 196 + 60 + 104;
  for (const CardRow& row : rows) {
    lights.emplace_back(14, top + 13);
    top += card_height(row);
  }
  for (const char* file : kSkins) {
    SCOPED_TRACE(file);
    const auto skin = read_skin_file(dir / file);
    ASSERT_TRUE(skin) << skin.error();
    const Palette& palette = skin->analysis.palette;
    const TextInks inks = text_inks(palette, PaletteSource::skin);
    const PhoneSectionView phone{.palette = palette, .inks = inks, .phone_url = std::string("http://192.168.1.20:7373/")};
    PanelView view{herd, &setup, false, true, true, kinds, {}};
    ImDrawData* data = rig.frame([&](GuiContext& gui) {
      apply_palette_style(ImGui::GetStyle(), palette, inks);
      std::string relay;
      PhoneSectionClicks phone_clicks;
      testing::PanelFrame().draw(gui, palette, inks, view, rows,
                                 [&] { draw_phone_section(gui, phone, relay, phone_clicks); });
    });
    const Raster raster = rig.paint(data);
    ASSERT_GT(raster.text().size(), 200u);
    int unreadable = 0;
    for (const testing::TextBox& box : raster.text()) {
      const int x = static_cast<int>((box.min.x + box.max.x) / 2), y = static_cast<int>((box.min.y + box.max.y) / 2);
      if (is_light(lights, x, y)) continue;
      const Rgba fill = raster.at(x, y);
      // A faded text (a disabled label, a blocked agent's calm screen lines)
      // is its full colour at part strength: that colour is the one checked,
      // give or take the one step of going from premultiplied to straight.
      const float need = (box.colour >> 24) == 255 ? 100.0f : 99.0f;
      const float gap = std::fabs(luma_of(box.colour) - luma(fill));
      if (gap < need && ++unreadable <= 5) {
        ADD_FAILURE() << "text at (" << x << ", " << y << ") in " << std::hex << (box.colour & 0xffffff) << " on "
                      << int(fill.r) << ' ' << int(fill.g) << ' ' << int(fill.b) << std::dec << ": luma gap " << gap;
      }
    }
    EXPECT_EQ(unreadable, 0);
  }
}

}  // namespace
}  // namespace trovik
