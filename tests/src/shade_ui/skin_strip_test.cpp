#include "src/shade/ui/skin_strip.h"

#include <gtest/gtest.h>

namespace trovik {
namespace {

TEST(TextBand, TheFirstWellOrAFiveRowBandAroundIt) {
  struct Case {
    std::uint32_t top, bottom;
    TextBand band;
  };
  const Case cases[] = {
      {4, 9, {4, 9}},     // six rows or more: the well itself
      {3, 10, {3, 10}},
      {5, 9, {4, 9}},     // five rows: one more above
      {6, 8, {4, 9}},     // three rows: two above
      {6, 6, {3, 8}},     // one row: three above
      {6, 5, {3, 8}},     // upside down by one row: still padded
      {2, 4, {1, 6}},     // no room above: from row 1
      {11, 12, {7, 12}},  // never starting below row 7
  };
  for (const Case& c : cases) {
    StripWells wells;
    wells.w1_top = c.top;
    wells.w1_bottom = c.bottom;
    EXPECT_EQ(text_band(wells), c.band) << c.top << ".." << c.bottom;
  }
}

}  // namespace
}  // namespace trovik
