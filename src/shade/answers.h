#pragma once
// The answers part: answers in their two-second undo window, and the panes
// whose last answer was refused when it fell due. Accepting, undoing and
// falling due are logic over a read-only herd: each step says what to show
// and what to send, and the commands in answer_commands.h carry that out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/herd/herd.h"

namespace trovik {

inline constexpr double kUndoWindow = 2.0;

// An answer in its undo window; at most one per pane.
struct PendingAnswer {
  std::string pane;
  std::string key;     // "1" to "9" or "enter"; arrows never wait
  std::string option;  // the label of the choice with that key, or empty
  std::string ask;     // the question's fingerprint when the answer was accepted
  double due = 0;      // acceptance + 2 s

  friend bool operator==(const PendingAnswer&, const PendingAnswer&) = default;
};

// A key that goes to the agent now.
struct AnswerToSend {
  std::string pane, key, option, ask;

  friend bool operator==(const AnswerToSend&, const AnswerToSend&) = default;
};

// What one step came to; every member may be empty.
struct AnswerOutcome {
  std::optional<std::string> note;        // for the bar
  std::optional<std::string> phone_note;  // for phones
  std::optional<AnswerToSend> send;
};

// "{key} · {option}", or the key alone when the option is empty.
[[nodiscard]] std::string shown_answer(std::string_view key, std::string_view option);

struct Answers {
  std::vector<PendingAnswer> pending;  // in the order they were accepted
  std::vector<std::string> unsent;     // panes whose last answer was refused when it fell due

  // Checks an answer against the agent and its screen (and against the ask
  // the user was shown, when given): a refusal is a note; arrows go out at
  // once; any other key waits out the undo window, replacing the pane's older
  // answer. An unknown pane comes to nothing.
  [[nodiscard]] AnswerOutcome accept(const Herd& herd, std::string_view pane, std::string_view key,
                                     const std::optional<std::string>& seen_ask, double now);
  // Takes back the pending answer of the pane (telling phones too), or
  // without a pane the newest one.
  [[nodiscard]] AnswerOutcome undo(const Herd& herd, const std::optional<std::string>& pane);
  // Answers whose window is over, each checked again: sent, refused with a
  // note, or dropped when the agent is gone.
  [[nodiscard]] std::vector<AnswerOutcome> fall_due(const Herd& herd, double now);

  // The pane's answer went out: nothing of it is left unsent.
  void sent(std::string_view pane);
  // The pane is gone: its pending answer goes unsent.
  void forget(std::string_view pane);
};

}  // namespace trovik
