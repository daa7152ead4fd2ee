// The font atlas holds every character the system draws; no display needed.

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "src/gui/fonts.h"
#include "tests/src/gui/atlas_test_context.h"

namespace trovik {
namespace {

// Characters drawn by the bar, the cards, the menus and agents' screens.
constexpr char32_t kDrawn[] = {
    U'·', U'×', U'«', U'»', U'é', U'ß', U'…', U'“', U'”', U'–', U'—', U'’', U'•', U'›', U'←', U'→',
    U'↑', U'↓', U'↵', U'−', U'≤', U'≥', U'⌊', U'⏎', U'⏵', U'⏺', U'⎿', U'─', U'│', U'╭', U'╯', U'═',
    U'▌', U'█', U'●', U'▸', U'▾', U'◉', U'★', U'⚡', U'✔', U'✻', U'❯', U'⠋', U'⠿', U'\uFFFD',
};

bool in_ranges(char32_t c) {
  for (const ImWchar* r = glyph_ranges(); r[0] != 0; r += 2)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

TEST(FontsTest, RangesCoverEveryDrawnCharacter) {
  for (char32_t c : kDrawn) EXPECT_TRUE(in_ranges(c)) << std::hex << static_cast<unsigned>(c);
}

using FontSetTest = AtlasTest;

TEST_F(FontSetTest, DejaVuAndSymbolaHoldEveryDrawnGlyph) {
  FontSet fonts{FontSetup{}};
  if (fonts.files().size() < 3)
    GTEST_SKIP() << "fonts-dejavu-core and fonts-symbola are needed (scripts/setup installs them)";
  fonts.build(atlas_, 1.0F);
  for (FontFamily family : {FontFamily::monospace, FontFamily::proportional}) {
    ImFont* font = fonts.find(family, 13);
    ASSERT_NE(font, nullptr);
    // Drawn as itself: U+FFFD as the fallback glyph, found beyond the lookup.
    for (char32_t c : kDrawn) {
      const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(c));
      ASSERT_NE(glyph, nullptr);
      EXPECT_EQ(glyph->Codepoint, static_cast<unsigned>(c)) << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
  // Monospace first: digits and box lines share one advance.
  ImFont* mono = fonts.find(FontFamily::monospace, 13);
  EXPECT_EQ(mono->FindGlyph(U'1')->AdvanceX, mono->FindGlyph(U'─')->AdvanceX);
  EXPECT_EQ(fonts.default_font(), mono);
}

// U+FFFD would stretch every font's lookup over the whole plane: it is the
// fallback instead, drawn and measured as itself for any character missing.
TEST_F(FontSetTest, LookupsEndBelowTheReplacementCharacter) {
  FontSet fonts{FontSetup{.monospace_sizes = {11}, .proportional_sizes = {13}, .default_size = 11}};
  if (fonts.files().size() < 3)
    GTEST_SKIP() << "fonts-dejavu-core and fonts-symbola are needed (scripts/setup installs them)";
  fonts.build(atlas_, 1.0F);
  for (FontFamily family : {FontFamily::monospace, FontFamily::proportional}) {
    ImFont* font = fonts.find(family, family == FontFamily::monospace ? 11 : 13);
    ASSERT_NE(font, nullptr);
    EXPECT_LE(font->IndexLookup.Size, 0x2900);
    EXPECT_EQ(font->IndexAdvanceX.Size, font->IndexLookup.Size);
    ASSERT_NE(font->FallbackGlyph, nullptr);
    EXPECT_EQ(font->FallbackGlyph->Codepoint, 0xFFFDu);
    const float replacement = font->FallbackGlyph->AdvanceX;
    EXPECT_EQ(font->GetCharAdvance(0xFFFD), replacement);
    // A character in no range, inside the lookup and beyond it.
    EXPECT_EQ(font->FindGlyph(0x0500)->Codepoint, 0xFFFDu);
    EXPECT_EQ(font->GetCharAdvance(0x0500), replacement);
    EXPECT_EQ(font->FindGlyph(0x4E00)->Codepoint, 0xFFFDu);
    EXPECT_EQ(font->GetCharAdvance(0x4E00), replacement);
  }
}

TEST_F(FontSetTest, SizesArePointsWhateverTheRasterScale) {
  FontSet fonts{FontSetup{.monospace_sizes = {8, 11}, .proportional_sizes = {13}, .default_size = 11}};
  for (float scale : {0.8F, 1.0F, 2.4F}) {
    SCOPED_TRACE(scale);
    fonts.build(atlas_, scale);
    struct Case {
      FontFamily family;
      float asked, loaded;
    };
    for (Case c : {Case{FontFamily::monospace, 8.5F, 8}, Case{FontFamily::monospace, 10, 11},
                   Case{FontFamily::monospace, 30, 11}, Case{FontFamily::proportional, 9, 13}}) {
      ImFont* font = fonts.find(c.family, c.asked);
      ASSERT_NE(font, nullptr);
      EXPECT_FLOAT_EQ(font->FontSize * font->Scale, c.loaded);
    }
  }
}

}  // namespace
}  // namespace trovik
