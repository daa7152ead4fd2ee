#pragma once
// Answers to an agent's question and their undo window: an answer is checked,
// held for two seconds with a note that Esc takes it back, checked again when
// it falls due and only then sent. Also the note addressed to phones.

#include <optional>
#include <string>
#include <string_view>

#include "src/shade/app.h"

namespace trovik {

inline constexpr double kUndoWindow = 2.0;
inline constexpr double kPhoneNoteLife = 8.0;

// "{key} · {option}", or the key alone when the option is empty.
[[nodiscard]] std::string shown_answer(std::string_view key, std::string_view option);

// Sets the note for phones: the next id, the text, until now + 8 s.
void set_phone_note(ShadeApp& app, std::string text, double now);

// Checks an answer against the agent and its screen (and against the ask the
// user was shown, when given); arrows go out at once, any other key waits out
// the undo window as a pending answer.
void answer_agent(ShadeApp& app, std::string_view pane, std::string_view key,
                  const std::optional<std::string>& seen_ask, double now);

// Takes back the pending answer of the pane, or without a pane the newest.
void undo_answer(ShadeApp& app, const std::optional<std::string>& pane, double now);

// Sends the key now: to the multiplexer, or to the demo herd.
void press_keys(ShadeApp& app, std::string_view pane, std::string_view key, std::string_view option,
                std::string_view ask, double now);

// The pane the bar's answer buttons act on.
[[nodiscard]] std::optional<std::string> selected_pane_id(const ShadeApp& app);

// The per-frame step: answers whose undo window is over are checked again and
// sent, or refused with a note.
void send_due_answers(ShadeApp& app, double now);

}  // namespace trovik
