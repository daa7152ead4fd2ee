/*
 * Works out the positions and texts of a card's buttons row without drawing anything: answer_row
 * sizes the buttons for numbered choices followed by ENTER and ESC, countdown_text words the wait
 * before a queued answer, and prompt_row places the STOP button, the prompt well and SEND. All
 * positions come from the row's left and right edges and left_part_end.
 */
#include "src/shade/ui/card_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/base/text.h"

namespace trovik {

namespace {

// An estimated width per character, used to size labels without measuring a font.
constexpr float kCharWidth = 6.4f;
constexpr float kMinAnswerWidth = 30;
constexpr float kKeysRoom = 126;  // ENTER, ESC and their gaps
constexpr float kGap = 4;

bool is_choice_digit(std::string_view key) { return key.size() == 1 && key[0] >= '1' && key[0] <= '9'; }

}  // namespace

AnswerRow answer_row(std::span<const Choice> choices, float x0, float x1) {
  // An agent that offers no choices gets keys 1, 2 and 3 with no labels, plus the hint after ESC.
  static const Choice kDefaults[] = {{"1", ""}, {"2", ""}, {"3", ""}};
  const std::span<const Choice> offered = choices.empty() ? std::span<const Choice>(kDefaults) : choices;
  std::vector<const Choice*> usable;
  for (const Choice& c : offered) {
    // Only keys of a single digit 1 to 9 become buttons; any other choice is dropped.
    if (is_choice_digit(c.key)) usable.push_back(&c);
  }
  const float left = x0 + 8;
  // At least one share is assumed, so a list with no usable choices does not divide by zero.
  const float n = static_cast<float>(std::max<std::size_t>(usable.size(), 1));
  // With 400 points between `left` and the left part's end and two choices, each share is (400 −
  // 126) / 2 − 4 = 133, and max_chars is floor((133 − 14) / 6.4) = 18.
  const float share = (left_part_end(x1) - left - kKeysRoom) / n - kGap;
  const std::size_t max_chars = static_cast<std::size_t>(std::max(1.0f, std::floor((share - 14) / kCharWidth)));

  AnswerRow row;
  float x = left;
  for (const Choice* c : usable) {
    std::string text = c->label.empty() ? c->key : c->key + " " + c->label;
    // A long text is cut to one character under the limit, trailing spaces trimmed, then "…"
    // appended; at a limit of 1 only "…" remains.
    if (char_count(text) > max_chars) {
      text = std::string(trim_end(first_chars(text, max_chars - 1))) + "\u2026";
    }
    // A button without a label stays 30 points wide; a labelled "2 Yes" gets 5 × 6.4 + 14 = 46,
    // capped at the share.
    float width = kMinAnswerWidth;
    if (!c->label.empty()) {
      // A panel too narrow for 30 points a button gives each its share.
      width = std::min(std::max(static_cast<float>(char_count(text)) * kCharWidth + 14, kMinAnswerWidth), share);
    }
    std::string hover = c->label.empty() ? c->key : fmt::format("{}. {}", c->key, c->label);
    row.buttons.push_back({c->key, std::move(text), std::move(hover), x, width});
    x += width + kGap;
  }
  // ENTER and ESC always follow the choices, with keys "enter" and "esc".
  row.buttons.push_back({"enter", "\u23ce ENTER", "", x, kEnterWidth});
  x += kEnterWidth + kGap;
  row.buttons.push_back({"esc", "ESC", "", x, kEscWidth});
  x += kEscWidth + kGap;
  // The hint starts 6 points past ESC and its gap, and only when the defaults were used.
  if (choices.empty()) row.hint_x = x + 6;
  return row;
}

std::string countdown_text(std::string_view key, std::string_view label, double left) {
  // Key "1", label "Yes" and 2.34 s left read "answering 1 · Yes in 2.3s · esc to undo".
  const std::string shown = label.empty() ? std::string(key) : fmt::format("{} \u00b7 {}", key, label);
  return fmt::format("answering {} in {:.1f}s \u00b7 esc to undo", shown, left);
}

PromptRow prompt_row(float x0, float x1, bool working) {
  PromptRow row;
  float end = left_part_end(x1);
  // With x1 = 800 and a working agent, STOP sits at 534, the part ends at 528, the well ends at
  // 470 and SEND starts at 476, 6 points after the well.
  if (working) {
    row.stop_x = x1 - 266;
    end = x1 - 272;
  }
  row.well_min_x = x0 + 8;
  row.well_max_x = end - 58;
  row.send_x = end - 52;
  return row;
}

}  // namespace trovik
