// The phone page's theme made from a real skin: its windowshade strip.

#include <gtest/gtest.h>

#include "src/remote/phone_theme.h"
#include "src/wsz/skin_files.h"
#include "tests/support/fixtures.h"

namespace trovik {
namespace {

TEST(PhoneTheme, RealSkinGivesItsStrip) {
  TROVIK_REQUIRE_FIXTURES(dir, "skins");
  const auto skin = read_skin_file(dir / "base-2.91.wsz");
  ASSERT_TRUE(skin) << skin.error();
  const PhoneTheme theme = phone_theme(skin->analysis.palette, &skin->images.titlebar);
  ASSERT_TRUE(theme.strip);
  EXPECT_LE(theme.strip->size(), kMaxStripBytes);
  EXPECT_TRUE(theme.to_json().contains("strip"));
}

}  // namespace
}  // namespace trovik
