#pragma once
// The open card's buttons row, worked out from the card's edges: the answer
// buttons of a blocked agent (widths estimated from character counts, 6.4
// points a character at size 10.5), ENTER and ESC, the prompt field and its
// buttons, and the texts that go with them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/herd/screen.h"

namespace trovik {

struct AnswerButton {
  std::string key;    // "1" to "9", "enter" or "esc"
  std::string text;   // the button's label, shortened with "…" to fit
  std::string hover;  // "{key}. {label}", or the key; empty for ENTER and ESC
  float x = 0;
  float width = 0;

  friend bool operator==(const AnswerButton&, const AnswerButton&) = default;
};

struct AnswerRow {
  std::vector<AnswerButton> buttons;  // the choices, then ENTER and ESC
  std::optional<float> hint_x;        // "answer as the agent asked" when the screen offered no choices

  friend bool operator==(const AnswerRow&, const AnswerRow&) = default;
};

inline constexpr std::string_view kAnswerHint = "answer as the agent asked";

// `x0`, `x1` are the card's edges. Choices whose key is not one digit 1 to 9
// get no button; a screen with no choices at all offers 1, 2 and 3.
[[nodiscard]] AnswerRow answer_row(std::span<const Choice> choices, float x0, float x1);

// "answering {key[ · label]} in {left:.1}s · esc to undo"
[[nodiscard]] std::string countdown_text(std::string_view key, std::string_view label, double left);

// The prompt row of an agent that is not blocked.
struct PromptRow {
  std::optional<float> stop_x;  // a working agent's STOP
  float well_min_x = 0, well_max_x = 0;
  float send_x = 0;
};
[[nodiscard]] PromptRow prompt_row(float x0, float x1, bool working);

// The buttons every open card has.
inline constexpr float kCloseWidth = 26, kMoreWidth = 58, kOpenWidth = 112, kUndoWidth = 60, kStopWidth = 44,
                       kSendWidth = 52, kEnterWidth = 74, kEscWidth = 44;
[[nodiscard]] inline float close_x(float x1) { return x1 - 8 - kCloseWidth; }
[[nodiscard]] inline float more_x(float x1) { return x1 - 216; }
[[nodiscard]] inline float open_x(float x1) { return x1 - 152; }
// The left part (undo, answers, prompt) ends here.
[[nodiscard]] inline float left_part_end(float x1) { return x1 - 222; }

}  // namespace trovik
