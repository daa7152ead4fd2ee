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

struct Choice {
  std::string key;  // "1" to "9"
  std::string label;

  friend bool operator==(const Choice&, const Choice&) = default;
};

struct ScreenQuestion {
  std::vector<Choice> choices;  // screen order, top first
  std::string ask;              // 16 lower-case hex digits, or empty

  friend bool operator==(const ScreenQuestion&, const ScreenQuestion&) = default;
};

struct ChoiceLine {
  std::size_t index;
  std::uint64_t number;
  std::string label;

  friend bool operator==(const ChoiceLine&, const ChoiceLine&) = default;
};

struct ParsedChoice {
  std::uint64_t number;
  std::string label;

  friend bool operator==(const ParsedChoice&, const ParsedChoice&) = default;
};

[[nodiscard]] std::vector<std::string> screen_lines(std::string_view text, std::size_t n);
[[nodiscard]] std::string_view trim_markers(std::string_view line);
[[nodiscard]] std::optional<ParsedChoice> parse_choice_line(std::string_view line);
[[nodiscard]] std::vector<ChoiceLine> choices_from_screen(const std::vector<std::string>& lines);
[[nodiscard]] ScreenQuestion screen_question(const std::vector<std::string>& lines);
[[nodiscard]] ScreenQuestion agent_screen_question(const Agent& agent);
[[nodiscard]] std::optional<std::string> question_text(const Agent& agent);
[[nodiscard]] bool has_content(std::string_view text);
[[nodiscard]] std::string clean_display_text(std::string_view text);
[[nodiscard]] std::uint64_t fnv1a64(std::string_view bytes);

}  // namespace trovik
