#pragma once
// The inbox page phones open: one self-contained HTML document (styles and
// script inline, nothing fetched from elsewhere) compiled into the program.
// Its inline style and script carry a fresh nonce per answer, and the content
// security policy sent with it allows only those. Agent texts never pass
// through the document: its script inserts them as text nodes.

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
// The page with the given nonce (base64, so it needs no escaping).
[[nodiscard]] PhonePage phone_page(std::string_view nonce);

}  // namespace trovik
