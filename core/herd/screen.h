#pragma once
// Questions read off an agent's screen: the numbered choices, the question
// text and the ask, the FNV-1a 64 fingerprint of the question block that every
// answer path compares before keys are sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/herd/herd.h"

namespace trovik {

// A numbered option an answer can pick: the key sends it.
struct Choice {
  std::string key;  // "1" to "9"
  std::string label;

  friend bool operator==(const Choice&, const Choice&) = default;
};

// What the agent asks on its screen, and the fingerprint an answer carries
// so that it is only sent while the same question is shown.
struct ScreenQuestion {
  std::vector<Choice> choices;  // screen order, top first
  std::string ask;              // 16 lower-case hex digits, or empty

  friend bool operator==(const ScreenQuestion&, const ScreenQuestion&) = default;
};

// A choice found on the screen, with the index of its line.
struct ChoiceLine {
  std::size_t index;
  std::uint64_t number;
  std::string label;

  friend bool operator==(const ChoiceLine&, const ChoiceLine&) = default;
};

// One line read as a choice: "1. Yes", "❯ 2) No (esc)".
struct ParsedChoice {
  std::uint64_t number;
  std::string label;

  friend bool operator==(const ParsedChoice&, const ParsedChoice&) = default;
};

// The screen window. The multiplexer is asked for the last kScreenLinesRead
// lines of a pane; the herd keeps the last kScreenLinesKept of them, and the
// worker compares the same window before it sends an answer: were the two to
// differ, every answer would be refused as a changed question.
inline constexpr std::size_t kScreenLinesRead = 48;
inline constexpr std::size_t kScreenLinesKept = 40;

// The last `n` lines of a screen text up to its last line with text, each
// trimmed at its end.
[[nodiscard]] std::vector<std::string> screen_lines(std::string_view text, std::size_t n);
// The line without the white space, cursors, arrows and box bars around it.
[[nodiscard]] std::string_view trim_markers(std::string_view line);
// A digit, "." or ")", a space and a label; a short "(…)" key hint at the
// end of the label is dropped.
[[nodiscard]] std::optional<ParsedChoice> parse_choice_line(std::string_view line);
// The block of choices nearest the screen's end, numbered 1, 2, 3… without
// a gap; none otherwise.
[[nodiscard]] std::vector<ChoiceLine> choices_from_screen(const std::vector<std::string>& lines);
// The choices and the ask of a screen's lines.
[[nodiscard]] ScreenQuestion screen_question(const std::vector<std::string>& lines);
[[nodiscard]] ScreenQuestion agent_screen_question(const Agent& agent);
// The question as a card and the phone show it: a boxed question, the line
// above the choices that ends in "?", their lead-in, else a question anywhere.
[[nodiscard]] std::optional<std::string> question_text(const Agent& agent);
// Whether a line holds more than rules, box corners and spaces.
[[nodiscard]] bool has_content(std::string_view text);
// The text without control characters other than tab and newline, so that a
// prompt cannot carry terminal escapes.
[[nodiscard]] std::string clean_display_text(std::string_view text);
// The keys an answer may send, from a phone, the relay or voice: a choice's
// digit, the arrows, Esc and Enter.
[[nodiscard]] bool is_answer_key(std::string_view key);

// FNV-1a 64 of the bytes: the ask's fingerprint.
[[nodiscard]] std::uint64_t fnv1a64(std::string_view bytes);

}  // namespace trovik
