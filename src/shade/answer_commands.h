#pragma once
// Answering an agent's question on the application object: the answers part
// decides, these carry its outcome out (notes, the note for phones, the key
// sent to the multiplexer or to the demo herd). The keys, the phones, the
// relay, voice and the panel's buttons all answer through these.

#include <optional>
#include <string>
#include <string_view>

#include "src/shade/app.h"

namespace trovik {

// Checks an answer and holds it in its undo window (arrows go out at once).
void answer_agent(ShadeApp& app, std::string_view pane, std::string_view key,
                  const std::optional<std::string>& seen_ask, double now);

// Takes back the pending answer of the pane, or without a pane the newest.
void undo_answer(ShadeApp& app, const std::optional<std::string>& pane, double now);

// Sends the key now: to the multiplexer, or to the demo herd.
void press_keys(ShadeApp& app, std::string_view pane, std::string_view key, std::string_view option,
                std::string_view ask, double now);

// The per-frame step: answers whose undo window is over are checked again and
// sent, or refused with a note.
void send_due_answers(ShadeApp& app, double now);

// The pane the bar's answer buttons act on.
[[nodiscard]] std::optional<std::string> selected_pane_id(const ShadeApp& app);

}  // namespace trovik
