/*
 * Keeps answers to agents' questions in a short undo window and decides what each step shows and
 * sends, over a herd it only reads. `accept` checks the agent and its question: arrow keys go out
 * at once, and any other key is queued with a due time. `fall_due`, called each frame, checks due
 * answers again and either sends them or refuses them. A refused pane is remembered in `unsent`
 * until a new answer or `forget` clears it. `undo` takes a queued answer back before it falls due,
 * or says why nothing was left to undo.
 */
#include "src/shade/answers.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/herd/herd_ops.h"
#include "core/herd/screen.h"
#include "core/herd/texts.h"

namespace trovik {

namespace {

// A bar note only, with no phone note and nothing to send; label "A", key "2" and a reason r give
// "A ← 2 not sent: r".
AnswerOutcome refused(std::string_view label, std::string_view key, std::string_view reason) {
  return {fmt::format("{} \u2190 {} not sent: {}", label, key, reason), std::nullopt, std::nullopt};
}

// An empty label when the pane is no longer in the herd, so notes about a gone pane start with
// nothing.
std::string label_of(const Herd& herd, std::string_view pane) {
  const Agent* agent = find_agent(herd, pane);
  return agent ? agent_label(*agent) : std::string();
}

}  // namespace

// Key "2" with option "Yes" gives "2 · Yes"; with an empty option it gives "2".
std::string shown_answer(std::string_view key, std::string_view option) {
  if (option.empty()) return std::string(key);
  return fmt::format("{} \u00b7 {}", key, option);
}

AnswerOutcome Answers::accept(const Herd& herd, std::string_view pane, std::string_view key,
                              const std::optional<std::string>& seen_ask, double now) {
  const Agent* agent = find_agent(herd, pane);
  // An unknown pane gives an empty outcome: no note, nothing sent, nothing queued.
  if (!agent) return {};

  const std::string label = agent_label(*agent);
  const ScreenQuestion question = screen_question(agent->screen);
  // Status is checked first, so an agent that is not blocked gets that reason even when its
  // question is also unread.
  if (agent->status != AgentStatus::blocked) return refused(label, key, "it is not waiting for an answer");
  if (question.ask.empty()) return refused(label, key, "its screen has not been read yet");
  // Without a seen ask this check is skipped and only the screen's current question counts.
  if (seen_ask && *seen_ask != question.ask) {
    return refused(label, key, "the question changed since you were shown it");
  }

  // Arrows skip the undo window and the pending list, go out with an empty option, and leave
  // `unsent` as it is.
  if (key == "up" || key == "down") {
    return {std::nullopt, std::nullopt, AnswerToSend{std::string(pane), std::string(key), "", question.ask}};
  }

  std::string option;
  // A key with no matching choice, such as "enter", keeps the option empty, so the note shows the
  // key alone.
  for (const Choice& choice : question.choices) {
    if (choice.key == key) {
      option = choice.label;
      break;
    }
  }
  AnswerOutcome outcome{fmt::format("{} \u2190 {} in {}s \u00b7 esc to undo", label, shown_answer(key, option),
                                    static_cast<int>(kUndoWindow)),
                        std::nullopt, std::nullopt};
  // At most one answer per pane: an older queued answer is dropped without a note. The pane's
  // refused mark is cleared because the new answer replaces the refused one.
  std::erase_if(pending, [&](const PendingAnswer& p) { return p.pane == pane; });
  sent(pane);
  pending.push_back(
      PendingAnswer{std::string(pane), std::string(key), std::move(option), question.ask, now + kUndoWindow});
  return outcome;
}

AnswerOutcome Answers::undo(const Herd& herd, const std::optional<std::string>& pane) {
  PendingAnswer taken;
  // With a pane that has nothing pending, the notes tell a refused answer (listed in `unsent`)
  // from one already sent.
  if (pane) {
    const auto it = std::ranges::find(pending, *pane, &PendingAnswer::pane);
    if (it == pending.end()) {
      const std::string label = label_of(herd, *pane);
      // An answer refused when it fell due was never sent: say so.
      if (std::ranges::find(unsent, *pane) != unsent.end()) {
        return {fmt::format("{}: nothing to undo, the answer was not sent", label), fmt::format("{}: not sent", label),
                std::nullopt};
      }
      return {fmt::format("{}: nothing to undo, the answer was already sent", label),
              fmt::format("{}: too late, already answered", label), std::nullopt};
    }
    taken = std::move(*it);
    pending.erase(it);
  } else {
    // Without a pane and with nothing pending, the outcome is empty and nothing is shown.
    if (pending.empty()) return {};
    // The back is the newest, because `accept` appends in acceptance order.
    taken = std::move(pending.back());
    pending.pop_back();
  }
  const std::string label = label_of(herd, taken.pane);
  const std::string shown = shown_answer(taken.key, taken.option);
  AnswerOutcome outcome{fmt::format("{} \u2190 {} undone, nothing sent", label, shown), std::nullopt, std::nullopt};
  // Only the per-pane undo tells phones as well.
  if (pane) outcome.phone_note = fmt::format("{} \u2190 {} taken back, nothing sent", label, shown);
  return outcome;
}

std::vector<AnswerOutcome> Answers::fall_due(const Herd& herd, double now) {
  std::vector<PendingAnswer> due;
  std::vector<PendingAnswer> waiting;
  // Every answer is moved out, and the ones still waiting are put back in their original order.
  for (PendingAnswer& answer : pending) (now >= answer.due ? due : waiting).push_back(std::move(answer));
  pending = std::move(waiting);

  std::vector<AnswerOutcome> outcomes;
  const auto refuse = [&](const PendingAnswer& answer, std::string_view label, std::string_view reason) {
    outcomes.push_back(refused(label, answer.key, reason));
    // `unsent` holds each pane once, however many times it is refused.
    if (std::ranges::find(unsent, answer.pane) == unsent.end()) unsent.push_back(answer.pane);
  };
  for (PendingAnswer& answer : due) {
    const Agent* agent = find_agent(herd, answer.pane);
    // An agent that has left the herd drops its answer silently; the pane is not marked unsent.
    if (!agent) continue;
    const std::string label = agent_label(*agent);
    if (agent->status != AgentStatus::blocked) {
      refuse(answer, label, "it is no longer waiting for an answer");
    } else if (screen_question(agent->screen).ask != answer.ask) {
      refuse(answer, label, "the question on its screen changed, look again");
    } else {
      outcomes.push_back({std::nullopt, std::nullopt,
                          AnswerToSend{std::move(answer.pane), std::move(answer.key), std::move(answer.option),
                                       std::move(answer.ask)}});
    }
  }
  // Panes that left the herd have nothing left to undo.
  std::erase_if(unsent, [&](const std::string& p) { return find_agent(herd, p) == nullptr; });
  return outcomes;
}

// Erases every entry equal to the pane.
void Answers::sent(std::string_view pane) { std::erase(unsent, pane); }

// The pending answer is dropped with no outcome, and any refused mark goes with it.
void Answers::forget(std::string_view pane) {
  std::erase_if(pending, [&](const PendingAnswer& p) { return p.pane == pane; });
  sent(pane);
}

}  // namespace trovik
