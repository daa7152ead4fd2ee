#include "src/image/text_inks.h"

#include <gtest/gtest.h>

namespace trovik {
namespace {

TEST(TextInks, ALookKeepsItsOwnColoursOnEveryFill) {
  for (std::string_view name : {"classic", "amber", "ice"}) {
    const Palette p = look_palette(name);
    const Inks own{p.fg, p.dim, p.hi, p.lcd, p.lcd_dim, p.amber, p.alert, p.sel_fg};
    EXPECT_EQ(palette_inks(p), own) << name;
    EXPECT_EQ(text_inks(p, PaletteSource::look), (TextInks{own, own, own, own, own, own})) << name;
  }
}

TEST(TextInks, ASkinsTextIsMadeReadableOnlyOnTheFillsWhereItIsNot) {
  // A white font on a white well, as a skin with a white normal background
  // and a white font on a dark font background gives.
  Palette p = look_palette("classic");
  p.well = rgb(0xffffff);
  p.lcd = rgb(0xffffff);
  const TextInks inks = text_inks(p, PaletteSource::skin);
  EXPECT_EQ(inks.well.lcd, rgb(0x7c7c7c));  // two steps darker: luma 124
  EXPECT_EQ(inks.well.fg, rgb(0x8c9095));   // #c9ced6, one step darker
  EXPECT_EQ(inks.panel.lcd, rgb(0xffffff));  // on the dark panel it stands apart already
  EXPECT_EQ(inks.panel.fg, p.fg);
  EXPECT_EQ(inks.btn.dim, rgb(0xadb2b9));  // #8a919b on #3a3e45, a gap of 82: one step lighter
  EXPECT_NE(inks.btn.dim, p.dim);
}

}  // namespace
}  // namespace trovik
