#pragma once
// The inbox page's files (src/remote/page/), compiled into the program at
// build time: the markup with "{{name}}" places for the styles, the script,
// the nonce and the default colours; the styles and script with places for
// the default colours.

#include <string_view>

namespace trovik::page_files {

[[nodiscard]] std::string_view phone_html();
[[nodiscard]] std::string_view phone_css();
[[nodiscard]] std::string_view phone_js();

}  // namespace trovik::page_files
