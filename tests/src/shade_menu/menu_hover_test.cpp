// The hover texts of the menu's section windows, each read whole: the
// window's rows drawn as in their window, at its measured size, and the
// pointer moved down over them; every hover text that shows lies inside the
// window and off the row it explains. Notes keep clear of the window's edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/image/text_inks.h"
#include "src/shade/ui/menu_body.h"
#include "src/voice/model_download.h"
#include "tests/src/shade_ui/ui_test_support.h"

namespace trovik {
namespace {

using testing::DrawRig;
using testing::shown_hover_text;

using testing::kClassic;

std::vector<OfferedModel> offered() {
  std::vector<OfferedModel> models;
  for (const SpeechModel& m : kSpeechModels)
    if (m.offered) models.push_back({std::string(m.name), m.mb, model_url(kModelBaseUrl, m), std::string(m.sha256)});
  return models;
}

struct HoverCase {
  const char* what;
  MenuSection section;
  MenuFacts facts;
};

std::vector<HoverCase> cases() {
  MenuFacts nothing_runs;
  MenuFacts both_run;
  both_run.phone_running = both_run.link_running = true;
  MenuFacts no_model;
  no_model.models = offered();
  MenuFacts model;
  model.model = "/home/someone/.local/share/trovik/models/ggml-base.en.bin";
  model.model_present = true;
  MenuFacts downloading;
  downloading.download = ModelProgress{"ggml-base.en.bin", 74'000'000, 147'964'211, 148};
  return {{"phone, nothing running", MenuSection::phone, nothing_runs},
          {"phone, server and relay running", MenuSection::phone, both_run},
          {"agents", MenuSection::agents, nothing_runs},
          {"voice, no model: the download rows", MenuSection::voice, no_model},
          {"voice with its model", MenuSection::voice, model},
          {"voice while downloading", MenuSection::voice, downloading},
          {"skins, none yet", MenuSection::skin, nothing_runs}};
}

// The window's rows as the section window draws them; its measured size.
ImVec2 draw_section(GuiContext& gui, const HoverCase& c, std::string& model_text) {
  const std::vector<MenuRow> rows = section_rows(c.facts, c.section);
  const float min_width = section_min_width(c.section);
  const MenuLook look = menu_look(kClassic, text_inks(kClassic, PaletteSource::look), gui);
  RowsOutcome out;
  const WindowReport report = menu_window_viewport(WindowFrame{}, section_width(c.section), look, [&](float width) {
    draw_rows(look, std::max(width, min_width), rows, &model_text, out);
  });
  return report.size;
}

std::size_t hover_texts(const HoverCase& c) {
  const std::vector<MenuRow> rows = section_rows(c.facts, c.section);
  return static_cast<std::size_t>(std::ranges::count_if(rows, [](const MenuRow& r) { return !r.hover.empty(); }));
}

// The pointer's span over one row and the hover text it showed there.
struct Seen {
  float first_y, last_y;
  ImRect text;
};

TEST(MenuHoverTexts, ReadWholeInsideTheirWindowAndOffTheirRow) {
  for (const HoverCase& c : cases()) {
    SCOPED_TRACE(c.what);
    std::string model_text = "/models/x.bin";
    DrawRig rig(ImVec2(section_width(c.section), 20));
    // Frames at the pointer until the window has the size it measures, as
    // the menu's window takes it in the next frame; a hover text is measured,
    // unseen, in the frame it first shows.
    const auto settle = [&](ImVec2 pointer) {
      for (int i = 0; i < 6; ++i) {
        ImVec2 measured;
        rig.frame([&](GuiContext& gui) { measured = draw_section(gui, c, model_text); }, pointer);
        if (measured.x == rig.size().x && measured.y == rig.size().y && i > 0) return;
        rig.resize(measured);
      }
      ADD_FAILURE() << "the window's size never settles";
    };
    settle(ImVec2(-100, -100));
    const ImVec2 plain = rig.size();
    EXPECT_EQ(plain.x, section_width(c.section)) << "the rows fit the window's width";

    constexpr float kStep = 2;
    std::vector<Seen> seen;
    for (float y = 1; y < plain.y; y += kStep) {
      settle(ImVec2(60, y));
      const std::optional<ImRect> text = shown_hover_text();
      if (!text) continue;
      const ImVec2 size = rig.size();
      EXPECT_GE(text->Min.x, 0);
      EXPECT_GE(text->Min.y, 0);
      EXPECT_LE(text->Max.x, size.x) << "cut at the window's right edge";
      EXPECT_LE(text->Max.y, size.y) << "cut at the window's bottom edge";
      if (!seen.empty() && seen.back().last_y == y - kStep && seen.back().text.Min.y == text->Min.y &&
          seen.back().text.Max.y == text->Max.y) {
        seen.back().last_y = y;
      } else {
        seen.push_back({y, y, *text});
      }
    }
    EXPECT_EQ(seen.size(), hover_texts(c)) << "one hover text per row that has one";
    for (const Seen& s : seen) {
      SCOPED_TRACE(::testing::Message() << "the row under y " << s.first_y << " to " << s.last_y);
      EXPECT_TRUE(s.text.Min.y > s.last_y || s.text.Max.y < s.first_y) << "over its own row";
    }

    // Back to its plain size once nothing is hovered; its own text, notes
    // too, keeps the rows' margin at the right.
    settle(ImVec2(-100, -100));
    EXPECT_EQ(rig.size().y, plain.y);
    const ImDrawData* data = rig.frame([&](GuiContext& gui) { (void)draw_section(gui, c, model_text); });
    const testing::Raster raster = rig.paint(data);
    for (const testing::TextBox& box : raster.text()) EXPECT_LE(box.max.x, plain.x - 8);
  }
}

}  // namespace
}  // namespace trovik
