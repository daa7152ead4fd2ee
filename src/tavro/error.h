#pragma once
// A failed multiplexer call as a value: its kind, which callers decide by,
// and a text that is only for display. Nothing reads the kind back from the
// text.

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace trovik {

enum class TavroErrorKind {
  down,       // tavro could not be reached, or the connection broke
  timed_out,  // no answer in time
  refused,    // tavro answered with an error, or a request's own check refused it
  bad_reply,  // the reply cannot be read: not UTF-8, or a line longer than the cap
  stopped,    // a stop was asked for while the call waited
};

// Whether a request may have reached tavro before its call failed: once its
// line is written, tavro may have acted on it whatever happens next.
enum class Delivery { not_sent, maybe_sent };

struct TavroError {
  TavroError() = default;
  TavroError(TavroErrorKind kind, std::string text, std::string code = {}, Delivery delivery = Delivery::not_sent)
      : kind(kind), text(std::move(text)), code(std::move(code)), delivery(delivery) {}

  TavroErrorKind kind = TavroErrorKind::down;
  std::string text;  // what the user or the log sees
  std::string code;  // tavro's error code when tavro refused; empty otherwise
  Delivery delivery = Delivery::not_sent;

  // Tavro refused with a code that starts with `prefix`.
  [[nodiscard]] bool refused_with(std::string_view prefix) const {
    return kind == TavroErrorKind::refused && code.starts_with(prefix);
  }

  friend bool operator==(const TavroError&, const TavroError&) = default;
};

// "{kind}: {text}" with the code and delivery when set (test and trace output).
std::ostream& operator<<(std::ostream& out, const TavroError& error);

template <class T>
using TavroResult = std::expected<T, TavroError>;

// A refusal of our own (a check before a request goes out); nothing was sent.
[[nodiscard]] inline TavroError refusal(std::string text) {
  return {TavroErrorKind::refused, std::move(text), {}, Delivery::not_sent};
}

// Whether the connection to tavro is gone or unusable, so that the worker
// starts it again: it went down, a call timed out or a reply could not be read.
[[nodiscard]] inline bool is_down_error(const TavroError& error) {
  return error.kind == TavroErrorKind::down || error.kind == TavroErrorKind::timed_out ||
         error.kind == TavroErrorKind::bad_reply;
}

}  // namespace trovik
