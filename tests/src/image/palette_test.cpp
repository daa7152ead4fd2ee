/*
 * Checks that look_palette picks a look only by its exact name, falling back to "classic" for
 * anything else, and that readable_colour moves a colour away from its background by worked
 * examples, changing alpha only when the colour changes.
 */
#include "src/image/palette.h"

#include <gtest/gtest.h>

namespace trovik {
namespace {

TEST(Palette, SettingPicksALookExactly) {
  EXPECT_EQ(look_palette("ice").bg, rgb(0x141a21));
  EXPECT_EQ(look_palette("ice").amber, rgb(0xffb34d));
  EXPECT_EQ(look_palette("amber").lcd, rgb(0xffb000));
  // Names that differ by case, a trailing space or a prefix all give the classic palette.
  for (std::string_view other : {"classic", "", "Ice", "ice ", "wsz:ice", "wsz:base-2.91.wsz"}) {
    EXPECT_EQ(look_palette(other), look_palette("classic")) << other;
  }
  EXPECT_EQ(look_palette("classic").lcd, rgb(0x7cff4a));
}

TEST(Palette, ReadableColourWorkedExamples) {
  struct Case {
    std::uint32_t colour, background, expected;
  };
  // Colours far enough from their background come back unchanged (green on black), while black on
  // black and grey on the same grey are moved to the given values.
  for (const Case& c : {Case{0xc43c28, 0x000000, 0xd57668}, Case{0x00ff00, 0x000000, 0x00ff00},
                        Case{0x000000, 0x000000, 0x818181}, Case{0x808080, 0x808080, 0x151515}}) {
    EXPECT_EQ(readable_colour(rgb(c.colour), rgb(c.background)), rgb(c.expected)) << std::hex << c.colour;
  }
}

// A colour left as it is keeps its alpha of 7; one that has to be changed comes back opaque.
TEST(Palette, ReadableColourKeepsAlphaOnlyWhenUnchanged) {
  const Rgba apart{0, 255, 0, 7};
  EXPECT_EQ(readable_colour(apart, rgb(0)).a, 7);
  const Rgba close{0, 0, 0, 7};
  EXPECT_EQ(readable_colour(close, rgb(0)).a, 255);
}

}  // namespace
}  // namespace trovik
