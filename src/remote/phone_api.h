#pragma once
// The phone's HTTP routes: the page, the inbox text and the seven POST routes
// whose checked bodies become actions for the main thread. Every /api/ route
// needs the phone token.

#include <memory>
#include <string>
#include <string_view>

#include "src/base/channel.h"
#include "src/remote/http_request.h"
#include "src/remote/phone_action.h"
#include "src/remote/shared_inbox.h"

namespace trovik {

inline constexpr std::string_view kStatusOk = "200 OK";
inline constexpr std::string_view kStatusBadRequest = "400 Bad Request";
inline constexpr std::string_view kStatusUnauthorized = "401 Unauthorized";
inline constexpr std::string_view kStatusNotFound = "404 Not Found";
inline constexpr std::string_view kStatusTooMuch = "431 Request Header Fields Too Large";

inline constexpr std::string_view kTypeHtml = "text/html; charset=utf-8";
inline constexpr std::string_view kTypeJson = "application/json";
inline constexpr std::string_view kTypeText = "text/plain";

inline constexpr std::size_t kMaxPaneBytes = 64;

struct HttpResponse {
  std::string_view status;
  std::string_view content_type;
  std::shared_ptr<const std::string> body;
  std::string csp;  // the page's content security policy, with its nonce
};

[[nodiscard]] HttpResponse text_response(std::string_view status, std::string_view text);
// 431 "too much".
[[nodiscard]] HttpResponse too_much_response();

// Whether any offered token equals the expected one; an empty expected token
// matches nothing. Compared in time independent of where they differ.
[[nodiscard]] bool token_matches(std::string_view expected, std::string_view offered);

// Answers one request. Accepted POSTs are sent on `actions`; a gone receiver
// drops them and the answer is the same.
[[nodiscard]] HttpResponse route_request(const HttpRequest& request, std::string_view token, const SharedInbox& inbox,
                                         const Sender<PhoneAction>& actions);

}  // namespace trovik
