/*
 * Turns one parsed HTTP request into an answer. GET / returns the page with a fresh nonce and no
 * token check. Any path under /api/ first needs the token, offered in the query, the header or the
 * body member "t". GET /api/herd returns the shared inbox text as JSON. Each POST route checks its
 * body and sends a PhoneAction on the channel. Every rejection is a plain-text 400, 401 or 404,
 * and every accepted action answers {"ok":true}.
 */
#include "src/remote/phone_api.h"

#include <optional>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/herd/screen.h"
#include "src/remote/phone_page.h"
#include "src/remote/validate.h"

namespace trovik {

namespace {

constexpr std::string_view kWrongToken = "wrong or missing token";
constexpr std::string_view kNoSuchThing = "no such thing";
constexpr std::string_view kOk = R"({"ok":true})";

// The member "pane" when it is a string of 1 to 64 bytes.
std::optional<std::string> pane_of(const Json& body) {
  const std::string* pane = json_string(body, "pane");
  // Counts bytes, not characters, so a 65-byte pane of any kind is rejected. An empty pane is
  // rejected too.
  if (!pane || pane->empty() || pane->size() > kMaxPaneBytes) return std::nullopt;
  return *pane;
}

HttpResponse accepted(const Sender<PhoneAction>& actions, PhoneAction action) {
  (void)actions.send(std::move(action));
  return {kStatusOk, kTypeJson, std::make_shared<const std::string>(kOk), {}};
}

HttpResponse post(std::string_view path, const Json& body, const Sender<PhoneAction>& actions) {
  if (path == "/api/prompt") {
    const auto pane = pane_of(body);
    const std::string* text = json_string(body, "text");
    // The prompt is measured with char_count, not bytes, and a missing "text" is rejected rather
    // than read as empty.
    if (!pane || !text || char_count(*text) > kMaxPromptChars) {
      return text_response(kStatusBadRequest, "no pane, or the prompt is too long");
    }
    return accepted(actions, {PhoneAction::Prompt{*pane, *text}});
  }
  if (path == "/api/close") {
    const auto pane = pane_of(body);
    const Json* confirm = json_member(body, "confirm");
    // "confirm" must be the JSON boolean true. The string "true", the number 1, false or a missing
    // member all give 400.
    if (!pane || !confirm || !confirm->is_boolean() || !confirm->get<bool>()) {
      return text_response(kStatusBadRequest, "no pane, or not confirmed");
    }
    return accepted(actions, {PhoneAction::Close{*pane}});
  }
  if (path == "/api/start") {
    const std::string* kind = json_string(body, "kind");
    const std::string* folder = json_string(body, "folder");
    const Json* prompt_member = json_member(body, "prompt");
    const std::string* prompt = json_string(body, "prompt");
    // A missing "prompt" is allowed and becomes an empty prompt. A present member that json_string
    // does not return, such as null or 5, gives prompt_ok false and a 400.
    const bool prompt_ok = !prompt_member || prompt;
    if (!kind || !folder || !prompt_ok || !valid_new_agent(*kind, *folder, prompt ? *prompt : "")) {
      return text_response(kStatusBadRequest, "not an agent kind, a folder or a prompt the phone may send");
    }
    return accepted(actions, {PhoneAction::Start{*kind, *folder, prompt ? *prompt : std::string()}});
  }
  if (path == "/api/keys") {
    const auto pane = pane_of(body);
    const std::string* key = json_string(body, "key");
    const std::string* ask = json_string(body, "ask");
    // The key must pass is_answer_key, and "ask" must pass is_hex16. Both travel unchanged in the
    // action.
    if (!pane || !key || !is_answer_key(*key) || !ask || !is_hex16(*ask)) {
      return text_response(kStatusBadRequest, "not a key the phone may press, or no question with it");
    }
    return accepted(actions, {PhoneAction::Keys{*pane, *key, *ask}});
  }
  if (path == "/api/undo" || path == "/api/stop") {
    const auto pane = pane_of(body);
    if (!pane) return text_response(kStatusBadRequest, "no pane");
    if (path == "/api/undo") return accepted(actions, {PhoneAction::Undo{*pane}});
    return accepted(actions, {PhoneAction::Stop{*pane}});
  }
  if (path == "/api/seen") {
    // This route always answers {"ok":true}. A missing or bad pane only means no Seen action is
    // sent.
    if (const auto pane = pane_of(body)) (void)actions.send({PhoneAction::Seen{*pane}});
    return {kStatusOk, kTypeJson, std::make_shared<const std::string>(kOk), {}};
  }
  return text_response(kStatusNotFound, kNoSuchThing);
}

}  // namespace

HttpResponse text_response(std::string_view status, std::string_view text) {
  return {status, kTypeText, std::make_shared<const std::string>(text), {}};
}

HttpResponse too_much_response() { return text_response(kStatusTooMuch, "too much"); }

bool token_matches(std::string_view expected, std::string_view offered) {
  // Lengths that differ return at once. For equal lengths the loop visits every byte and ORs their
  // XORs. For example, "abc" against "abd" leaves diff = 'c'^'d' = 7, which is nonzero, so the
  // result is false. An empty expected token fails even against an empty offer.
  if (expected.empty() || offered.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff |= static_cast<unsigned char>(expected[i] ^ offered[i]);
  }
  return diff == 0;
}

HttpResponse route_request(const HttpRequest& request, std::string_view token, const SharedInbox& inbox,
                           const Sender<PhoneAction>& actions) {
  const RequestTarget target = split_target(request.target);
  const bool is_post = request.method == "POST";

  // The page itself needs no token, and each request gets a new nonce and a policy to match.
  if (request.method == "GET" && target.path == "/") {
    PhonePage page = phone_page();
    return {kStatusOk, kTypeHtml, std::move(page.html), std::move(page.csp)};
  }

  // The body is parsed before the token check because "t" may come in it. A body that does not
  // parse becomes an empty Json value.
  const Json body = is_post ? parse_json(request.body).value_or(Json()) : Json();
  // Only /api/ paths are gated. Any other path falls through to the 404 answers below.
  if (target.path.size() >= 5 && target.path.starts_with("/api/")) {
    const std::string* body_token = json_string(body, "t");
    // Each is compared, so that the time taken does not tell which one matched.
    const bool by_query = token_matches(token, target.query_token);
    const bool by_header = token_matches(token, request.header_token);
    const bool by_body = body_token && token_matches(token, *body_token);
    if (!(by_query || by_header || by_body)) return text_response(kStatusUnauthorized, kWrongToken);
  }

  if (request.method == "GET") {
    if (target.path == "/api/herd") return {kStatusOk, kTypeJson, inbox.get(), {}};
    return text_response(kStatusNotFound, kNoSuchThing);
  }
  if (is_post) return post(target.path, body, actions);
  // Methods other than GET and POST get the same 404.
  return text_response(kStatusNotFound, kNoSuchThing);
}

}  // namespace trovik
