#pragma once
// The inbox page phones open: one self-contained HTML document (styles and
// script inline, nothing fetched from elsewhere) compiled into the program.
// Its inline style and script carry a fresh nonce per answer, and the content
// security policy sent with it allows only those.

#include <memory>
#include <string>
#include <string_view>

namespace trovik {

struct PhonePage {
  std::shared_ptr<const std::string> html;
  std::string csp;  // the Content-Security-Policy header's value
};

// The page with a new nonce.
[[nodiscard]] PhonePage phone_page();

// The parts of the page; the nonce goes between them.
[[nodiscard]] std::string_view phone_page_head();    // up to the style's nonce
[[nodiscard]] std::string_view phone_page_styles();  // the styles and markup, up to the script's nonce
[[nodiscard]] std::string_view phone_page_script();  // the script to the end of the document

}  // namespace trovik
