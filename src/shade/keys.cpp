/*
 * Turns this frame's key presses into actions on the herd while no text widget has the keyboard.
 * Escape takes back a pending answer; digits and Enter answer a blocked front agent; Tab, j and k
 * move the front through a cycle; e clears the front agent; Escape and Space fold the view.
 * apply_keys returns right after an undo or an answer, so one frame does at most one of those. The
 * moving, clearing and folding steps can combine within one frame.
 */
#include "src/shade/keys.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/herd/attention.h"
#include "core/herd/herd_ops.h"
#include "core/herd/screen.h"
#include "src/shade/answer_commands.h"

namespace trovik {

namespace {

// Index i holds the key for digit i + 1.
constexpr std::array<Key, 9> kDigitKeys = {Key::num1, Key::num2, Key::num3, Key::num4, Key::num5,
                                           Key::num6, Key::num7, Key::num8, Key::num9};

// True when any key press this frame matches `key` and its modifiers pass `accept`.
template <class Accept>
bool any_press(const UiHost& host, Key key, Accept accept) {
  for (const GuiEvent& event : host.events()) {
    const auto* press = std::get_if<KeyPress>(&event);
    if (press && press->key == key && accept(press->mods)) return true;
  }
  return false;
}

// Digits 1 to 3 are always tried, 4 to 9 only when the question offers them;
// the lowest pressed one wins.
std::optional<std::string> pressed_digit(const UiHost& host, const ScreenQuestion& question) {
  for (std::size_t i = 0; i < kDigitKeys.size(); ++i) {
    const std::string digit = std::to_string(i + 1);
    // Worked example: with choices keyed "5", digits 1, 2, 3 and 5 are tried; if 2 and 5 are both
    // pressed, "2" wins.
    const bool offered = i < 3 || std::ranges::any_of(question.choices, [&](const Choice& c) { return c.key == digit; });
    if (offered && key_pressed(host, kDigitKeys[i])) return digit;
  }
  return std::nullopt;
}

// With more than one agent needing the user the cycle is those agents, else
// every agent in attention order.
std::vector<std::string> front_cycle(const Herd& herd) {
  // With one needing agent or none, the cycle is every agent, so Tab still moves the front.
  std::vector<std::string> cycle;
  const auto needing = needing_agents(herd);
  if (needing.size() > 1) {
    for (const Agent& agent : needing) cycle.push_back(agent.pane_id);
  } else {
    for (std::size_t i : attention_order(herd)) cycle.push_back(herd.agents[i].pane_id);
  }
  return cycle;
}

void move_front(ShadeApp& app, const std::string& front, int step) {
  const std::vector<std::string> cycle = front_cycle(app.herd);
  const auto at = std::ranges::find(cycle, front);
  if (at == cycle.end()) return;
  const auto n = static_cast<std::ptrdiff_t>(cycle.size());
  // Wraps around: in a cycle of 3, step -1 from index 0 gives (0 - 1 + 3) % 3 = 2. A front outside
  // the cycle leaves the front unchanged.
  const std::ptrdiff_t next = ((at - cycle.begin()) + step + n) % n;
  bring_to_front(app.herd, cycle[static_cast<std::size_t>(next)]);
}

}  // namespace

bool key_pressed(const UiHost& host, Key key) {
  return any_press(host, key, [](const Mods&) { return true; });
}

bool plain_key_pressed(const UiHost& host, Key key) {
  // Plain means no Alt, Ctrl or Command; Shift is allowed.
  return any_press(host, key, [](const Mods& m) { return !m.alt && !m.ctrl && !m.command(); });
}

void apply_keys(ShadeApp& app, const UiHost& host, double now) {
  // Every step below answers a key pressed this frame: an idle frame reads no screen.
  const auto key_press = [](const GuiEvent& event) { return std::holds_alternative<KeyPress>(event); };
  // Frames without any key press return before any screen is parsed.
  if (host.widget_has_keyboard_focus() || std::ranges::none_of(host.events(), key_press)) return;
  const bool escape = key_pressed(host, Key::escape);
  // An undo returns at once, so this Escape does not also fold the view.
  if (escape && !app.answers.pending.empty()) {
    undo_answer(app, std::nullopt, now);
    return;
  }

  const std::optional<std::string> front = front_agent(app.herd);
  if (!front) return;

  // Digits and Enter answer only a blocked front agent; otherwise they fall through to the steps
  // below.
  if (const Agent* agent = find_agent(app.herd, *front); agent && agent->status == AgentStatus::blocked) {
    const ScreenQuestion question = screen_question(agent->screen);
    if (const auto digit = pressed_digit(host, question)) {
      answer_agent(app, *front, *digit, std::nullopt, now);
      return;
    }
    if (key_pressed(host, Key::enter)) {
      answer_agent(app, *front, "enter", std::nullopt, now);
      return;
    }
  }

  // Tab moves with any modifiers, while j and k must be plain.
  if (key_pressed(host, Key::tab) || plain_key_pressed(host, Key::j)) {
    move_front(app, *front, +1);
  } else if (plain_key_pressed(host, Key::k)) {
    move_front(app, *front, -1);
  }

  if (plain_key_pressed(host, Key::e)) {
    mark_agent_seen(app.herd, *front);
    clear_front(app.herd);
    note(app, fmt::format("{} cleared", pane_label(app.herd, *front)), now);
  }

  // Escape folds only an expanded view, while Space toggles in either state.
  if (escape && app.view.expanded) toggle_fold(app.view, app.herd);
  if (key_pressed(host, Key::space)) toggle_fold(app.view, app.herd);
}

}  // namespace trovik
