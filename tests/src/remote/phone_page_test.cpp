// The served page document: the nonce in both places the policy names, every
// "{{name}}" of the page's files filled, and the default colours in the
// styles, the script's fallbacks and the browser's theme colour.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "src/remote/phone_page.h"
#include "src/remote/phone_theme.h"

namespace trovik {
namespace {

// Counts non-overlapping matches: each search resumes just past the last match, so "aaaa" holds
// "aa" twice, not three times.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(PhonePage, NonceFillsBothInlinePartsAndThePolicy) {
  const PhonePage page = phone_page("bm9uY2Vub25jZW5vbmNl+/==");
  const std::string& html = *page.html;
  EXPECT_TRUE(html.starts_with("<!doctype html>\n"));
  EXPECT_TRUE(html.ends_with("</script>\n</body>\n</html>\n"));
  // Exactly two copies of the nonce: the two checks below each find one, in the style tag and in
  // the script tag, and there is no third copy elsewhere.
  EXPECT_EQ(count(html, "bm9uY2Vub25jZW5vbmNl+/=="), 2u);
  EXPECT_EQ(count(html, "<style nonce=\"bm9uY2Vub25jZW5vbmNl+/==\">\n:root{"), 1u);
  EXPECT_EQ(count(html, "<script nonce=\"bm9uY2Vub25jZW5vbmNl+/==\">\n'use strict';"), 1u);
  EXPECT_EQ(html.find("{{"), std::string::npos) << "a place in the page's files left unfilled";
  // The policy names the nonce twice, each time quoted with the nonce- prefix.
  EXPECT_EQ(count(page.csp, "'nonce-bm9uY2Vub25jZW5vbmNl+/=='"), 2u) << page.csp;
  // Two calls with no argument give different pages only if each call draws its own nonce.
  EXPECT_NE(*phone_page().html, *phone_page().html) << "a fresh nonce each time";
}

TEST(PhonePage, DefaultColoursAreTheThemesDefaults) {
  struct Case {
    std::string_view name, colour;
  };
  // Each name serves both as a CSS custom property and as a key of the script's fallback object.
  const Case cases[] = {{"bg", "#0b0d0b"},   {"panel", "#15181a"}, {"edge", "#2b3034"}, {"fg", "#d7dce2"},
                        {"dim", "#8c949d"},  {"hi", "#f3f6f9"},    {"lcd", "#7cff4a"},  {"well", "#061008"},
                        {"amber", "#ffb000"}, {"btn", "#1d2124"},   {"btnedge", "#4a525a"}};
  const Json defaults = default_phone_theme().to_json();
  const std::string html = *phone_page("n").html;
  for (const Case& c : cases) {
    EXPECT_EQ(defaults[std::string(c.name)], c.colour) << c.name;
    // For "bg" the styles must hold "--bg:#0b0d0b" and the script "bg:'#0b0d0b'", each exactly
    // once.
    const std::string css = fmt::format("--{}:{}", c.name, c.colour);
    const std::string js = fmt::format("{}:'{}'", c.name, c.colour);
    EXPECT_EQ(count(html, css), 1u) << css;
    EXPECT_EQ(count(html, js), 1u) << js;
  }
  // The browser's theme colour is the bg default.
  EXPECT_EQ(count(html, "<meta name=\"theme-color\" content=\"#0b0d0b\""), 1u);
}

}  // namespace
}  // namespace trovik
