/*
 * Builds the link's outgoing JSON messages and turns incoming relay frames into updates for the
 * main thread. A frame that is not JSON, has no string "t", or has an unknown kind yields an empty
 * read. An "error" frame becomes a trouble status plus the relay's cleaned text. A "cmd" frame is
 * opened with the pairing key, parsed, and checked against the replay guard before it becomes an
 * Answer. Text from the relay or from a failure passes through relay_text, which turns control and
 * direction characters into spaces and bounds the length.
 */
#include "src/link/link_messages.h"

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "src/link/seal.h"

namespace trovik {

namespace {

LinkUpdate trouble_update(std::string text) {
  return {LinkUpdate::Status{LinkUpdate::Status::Kind::trouble, std::move(text)}};
}

RelayFrameRead trouble(std::string text) { return {trouble_update(std::move(text)), std::nullopt}; }

// Characters that would move the cursor, ring or turn text around.
bool is_control(char32_t cp) {
  // Covers the C0 controls, DEL and the C1 controls, the two directional marks, the bidi embedding
  // and override characters, and the isolates.
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0x200e && cp <= 0x200f) ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// Why a text is not JSON, in the reader's own words.
std::string json_fault(std::string_view text) {
  if (!parse_json(text)) {
    struct Sax : nlohmann::json_sax<Json> {
      std::string error = "not JSON";
      bool null() override { return true; }
      bool boolean(bool) override { return true; }
      bool number_integer(number_integer_t) override { return true; }
      bool number_unsigned(number_unsigned_t) override { return true; }
      bool number_float(number_float_t, const string_t&) override { return true; }
      bool string(string_t&) override { return true; }
      bool binary(binary_t&) override { return true; }
      bool start_object(std::size_t) override { return true; }
      bool key(string_t&) override { return true; }
      bool end_object() override { return true; }
      bool start_array(std::size_t) override { return true; }
      bool end_array() override { return true; }
      // Returning false stops the parse at the first error, and that error's message is kept.
      bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
      }
    } sax;
    // An accept-all SAX parse succeeds only on well-formed text, so the earlier refusal is
    // reported as nesting too deep. Otherwise the parser's own message is returned.
    if (Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, /*strict=*/true)) {
      return "nested too deeply";
    }
    return sax.error;
  }
  return "not JSON";
}

}  // namespace

std::string relay_text(std::string_view text) {
  // Collapsed as it is read, so that only the head that can be shown is
  // decoded, however long the text.
  std::string out;
  std::size_t shown = 0;
  bool gap = false;
  // The loop stops once shown passes kRelayTextChars, so it collects one character beyond the
  // limit and ellipsize can tell the text was longer. For example, "  a\tb  " gives "a b": the tab
  // becomes a space, leading white space is skipped while shown is 0, and a trailing gap is never
  // written.
  for (std::size_t pos = 0; pos < text.size() && shown <= kRelayTextChars;) {
    const Utf8Char c = decode_utf8(text, pos);
    pos += c.len;
    const char32_t cp = is_control(c.cp) ? U' ' : c.cp;
    if (is_white_space(cp)) {
      // A run of white space leaves one pending space, and that space counts toward shown only
      // when a visible character follows it.
      gap = shown > 0;
      continue;
    }
    if (gap) {
      out += ' ';
      ++shown;
      gap = false;
    }
    append_utf8(out, cp);
    ++shown;
  }
  return ellipsize(out, kRelayTextChars);
}

std::string ping_message() { return dump_json(Json{{"t", "ping"}}); }

std::string notify_message(std::string_view kind) { return dump_json(Json{{"kind", kind}, {"t", "notify"}}); }

RelayFrameRead read_relay_frame(const LinkKey& key, ReplayGuard& guard, std::string_view text, std::uint64_t now) {
  const std::optional<Json> message = parse_json(text);
  // A frame that is not JSON, has no string "t", or has another kind gives an empty read, with no
  // update and no relay error.
  if (!message) return {};
  const std::string* kind = json_string(*message, "t");
  if (kind == nullptr) return {};
  if (*kind == "error") {
    const std::string* error = json_string(*message, "error");
    std::string said = error ? relay_text(*error) : std::string("error");
    LinkUpdate update = trouble_update(fmt::format("link: {}", said));
    // The cleaned error text is returned twice, inside the status and on its own, so the loop can
    // add it to why the connection ended.
    return {std::move(update), std::move(said)};
  }
  if (*kind != "cmd") return {};
  const std::string* ct = json_string(*message, "ct");
  if (ct == nullptr) return {};
  const auto plain = open_message(key, *ct);
  if (!plain) return trouble(fmt::format("link: an answer could not be read ({})", relay_text(plain.error())));
  std::optional<Json> command = parse_json(*plain);
  if (!command) return trouble(fmt::format("link: an answer could not be read ({})", relay_text(json_fault(*plain))));
  if (auto accepted = check_replay(guard, *command, now); !accepted) {
    return trouble(fmt::format("link: a phone's answer was refused: {}", accepted.error()));
  }
  // The guard refuses everything that is not an object, so this is one.
  return {LinkUpdate{LinkUpdate::Answer{std::move(*command)}}, std::nullopt};
}

void post_to_ui(const Sender<LinkUpdate>& updates, const WakeUi& wake, LinkUpdate update) {
  (void)updates.send(std::move(update));
  if (wake) wake();
}

}  // namespace trovik
