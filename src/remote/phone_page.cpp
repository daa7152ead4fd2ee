/*
 * Builds the inbox page from the compiled-in files. Once per process, the default theme's string
 * colours are filled into the styles and the script, those two are filled into the markup, and the
 * result is cut at every "{{nonce}}". Each answer then joins the cached pieces with a new nonce
 * and formats a policy that allows only inline style and script carrying that same nonce.
 */
#include "src/remote/phone_page.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "core/base/base64.h"
#include "src/platform/random.h"
#include "src/remote/page_files.h"
#include "src/remote/phone_theme.h"

namespace trovik {

namespace {

using Places = std::map<std::string, std::string, std::less<>>;

constexpr std::string_view kNoncePlace = "{{nonce}}";

std::string new_nonce() {
  std::array<std::uint8_t, 16> bytes{};
  platform::random_bytes(std::as_writable_bytes(std::span(bytes)));
  // Sixteen random bytes give a 24-character base64 nonce, which fits the attribute and the header
  // without escaping.
  return base64_encode(bytes);
}

// Each "{{name}}" whose name is a place becomes that place's text; any other
// "{{" stays as it is written.
std::string fill(std::string_view text, const Places& places) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t open = text.find("{{"); open != std::string_view::npos; open = text.find("{{", open + 2)) {
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const auto place = places.find(text.substr(open + 2, close - open - 2));
    // An unknown name keeps its text, and the search goes on from just past the "{{".
    if (place == places.end()) continue;
    out.append(text.substr(from, open - from)).append(place->second);
    from = close + 2;
    // The next search starts after this "}}", in the original text, so inserted texts are never
    // searched again. For example, "a{{x}}b" with x as "1" gives out "a1" and from 6, and the
    // final append makes "a1b". An unclosed "{{" stops all filling from there on.
    open = close;
  }
  out.append(text.substr(from));
  return out;
}

// The document, with its styles, script and default colours in place, cut
// where the nonce goes. Built once: only the nonce differs per answer. Never
// freed, since a connection thread may still answer while the program ends.
const std::vector<std::string>& page_pieces() {
  static const auto* pieces = new const std::vector<std::string>([] {
    Places places;
    const Json colours = default_phone_theme().to_json();
    for (const auto& [name, value] : colours.items()) {
      // Only colour values that are strings become places; any other value is skipped.
      if (value.is_string()) places.emplace(name, value.get<std::string>());
    }
    std::string styles = fill(page_files::phone_css(), places);
    std::string script = fill(page_files::phone_js(), places);
    places.emplace("styles", std::move(styles));
    places.emplace("script", std::move(script));
    // "nonce" is never a place, so fill leaves each "{{nonce}}" in the markup for the cut below.
    const std::string html = fill(page_files::phone_html(), places);
    std::vector<std::string> cut;
    std::size_t from = 0;
    // With N nonce places there are N+1 pieces. With none, the page is one piece and carries no
    // nonce.
    for (std::size_t at = html.find(kNoncePlace); at != std::string::npos; at = html.find(kNoncePlace, from)) {
      cut.push_back(html.substr(from, at - from));
      from = at + kNoncePlace.size();
    }
    cut.push_back(html.substr(from));
    return cut;
  }());
  return *pieces;
}

}  // namespace

PhonePage phone_page() { return phone_page(new_nonce()); }

PhonePage phone_page(std::string_view nonce) {
  const std::vector<std::string>& pieces = page_pieces();
  std::size_t size = 0;
  // Counts one nonce per piece, one more than the joins use, so the reserve is always enough.
  for (const std::string& piece : pieces) size += piece.size() + nonce.size();
  std::string html;
  html.reserve(size);
  html.append(pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) html.append(nonce).append(pieces[i]);
  // The same nonce covers script-src and style-src. connect-src 'self' lets the script reach the
  // /api/ routes, and default-src 'none' blocks every other load.
  std::string csp = fmt::format(
      "default-src 'none'; script-src 'nonce-{0}'; style-src 'nonce-{0}'; img-src data:; connect-src 'self'; "
      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
      nonce);
  return {std::make_shared<const std::string>(std::move(html)), std::move(csp)};
}

}  // namespace trovik
