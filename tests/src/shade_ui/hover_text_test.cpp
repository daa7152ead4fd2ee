// Where a hover text goes: under its item, over it, or, with room for
// neither, under it in a window that grows and wherever it fits in one that
// does not; always clear of the window's sides.

#include "src/shade/ui/hover_text.h"

#include <gtest/gtest.h>

namespace trovik {
namespace {

struct PlaceCase {
  const char* what;
  Rect item;
  ImVec2 size;
  HoverRoom room;
  ImVec2 pos;
  bool below;
};

// In a window 300 × 100; 4 points from its edges, 2 from the item.
const Rect kWindow{{0, 0}, {300, 100}};

const PlaceCase kCases[] = {
    {"room below", {{20, 10}, {120, 30}}, {100, 40}, HoverRoom::fixed, {20, 32}, true},
    {"room above only", {{20, 60}, {120, 80}}, {100, 40}, HoverRoom::fixed, {20, 18}, false},
    {"room above only, growing", {{20, 60}, {120, 80}}, {100, 40}, HoverRoom::grows, {20, 18}, false},
    {"no room, growing: under", {{20, 30}, {120, 50}}, {100, 60}, HoverRoom::grows, {20, 52}, true},
    {"no room, fixed: the roomier side, inside", {{20, 30}, {120, 50}}, {100, 60}, HoverRoom::fixed, {20, 36}, true},
    {"no room, fixed, item low: above, inside", {{20, 60}, {120, 80}}, {100, 70}, HoverRoom::fixed, {20, 4}, false},
    {"pushed in from the right side", {{250, 10}, {290, 30}}, {100, 40}, HoverRoom::fixed, {196, 32}, true},
    {"wider than the window: from the left side", {{250, 10}, {290, 30}}, {400, 40}, HoverRoom::fixed, {4, 32}, true},
};

TEST(HoverTextPlace, UnderOverOrWhereItFits) {
  for (const PlaceCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const HoverPlace place = hover_text_place(c.item, kWindow, c.size, c.room);
    EXPECT_FLOAT_EQ(place.pos.x, c.pos.x);
    EXPECT_FLOAT_EQ(place.pos.y, c.pos.y);
    EXPECT_EQ(place.below, c.below);
  }
}

}  // namespace
}  // namespace trovik
