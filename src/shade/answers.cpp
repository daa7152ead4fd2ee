#include "src/shade/answers.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/herd/attention.h"
#include "core/herd/demo.h"
#include "core/herd/herd_ops.h"
#include "core/herd/screen.h"
#include "core/herd/texts.h"
#include "src/base/dev_log.h"

namespace trovik {

namespace {

void forget_unsent(ShadeApp& app, std::string_view pane) { std::erase(app.unsent_answers, pane); }

void remember_unsent(ShadeApp& app, std::string_view pane) {
  if (std::ranges::find(app.unsent_answers, pane) == app.unsent_answers.end()) app.unsent_answers.emplace_back(pane);
}

void refuse_due(ShadeApp& app, const PendingAnswer& answer, std::string_view label, std::string_view reason,
                double now) {
  note(app, fmt::format("{} \u2190 {} not sent: {}", label, answer.key, reason), now);
  remember_unsent(app, answer.pane);
}

}  // namespace

std::string shown_answer(std::string_view key, std::string_view option) {
  if (option.empty()) return std::string(key);
  return fmt::format("{} \u00b7 {}", key, option);
}

void set_phone_note(ShadeApp& app, std::string text, double now) {
  const std::uint64_t id = app.phone_note ? app.phone_note->id + 1 : 1;
  app.phone_note = PhoneNote{id, std::move(text), now + kPhoneNoteLife};
}

void answer_agent(ShadeApp& app, std::string_view pane, std::string_view key,
                  const std::optional<std::string>& seen_ask, double now) {
  const Agent* agent = find_agent(app.herd, pane);
  dev_log("answer", Json{{"pane", std::string(pane)},
                         {"key", std::string(key)},
                         {"seen", seen_ask ? Json(*seen_ask) : Json(nullptr)},
                         {"known", agent != nullptr}});
  if (!agent) return;

  const std::string label = agent_label(*agent);
  const ScreenQuestion question = screen_question(agent->screen);
  const char* reason = nullptr;
  if (agent->status != AgentStatus::blocked) {
    reason = "it is not waiting for an answer";
  } else if (question.ask.empty()) {
    reason = "its screen has not been read yet";
  } else if (seen_ask && *seen_ask != question.ask) {
    reason = "the question changed since you were shown it";
  }
  if (reason) {
    note(app, fmt::format("{} \u2190 {} not sent: {}", label, key, reason), now);
    return;
  }

  if (key == "up" || key == "down") {
    press_keys(app, pane, key, "", question.ask, now);
    return;
  }

  std::string option;
  for (const Choice& choice : question.choices) {
    if (choice.key == key) {
      option = choice.label;
      break;
    }
  }
  note(app, fmt::format("{} \u2190 {} in {}s \u00b7 esc to undo", label, shown_answer(key, option),
                   static_cast<int>(kUndoWindow)), now);
  std::erase_if(app.pending, [&](const PendingAnswer& p) { return p.pane == pane; });
  forget_unsent(app, pane);
  app.pending.push_back(PendingAnswer{std::string(pane), std::string(key), std::move(option), question.ask,
                                      now + kUndoWindow});
}

void undo_answer(ShadeApp& app, const std::optional<std::string>& pane, double now) {
  PendingAnswer taken;
  if (pane) {
    const auto it = std::ranges::find(app.pending, *pane, &PendingAnswer::pane);
    if (it == app.pending.end()) {
      const std::string label = pane_label(app, *pane);
      // An answer refused when it fell due was never sent: say so.
      if (std::ranges::find(app.unsent_answers, *pane) != app.unsent_answers.end()) {
        note(app, fmt::format("{}: nothing to undo, the answer was not sent", label), now);
        set_phone_note(app, fmt::format("{}: not sent", label), now);
      } else {
        note(app, fmt::format("{}: nothing to undo, the answer was already sent", label), now);
        set_phone_note(app, fmt::format("{}: too late, already answered", label), now);
      }
      return;
    }
    taken = std::move(*it);
    app.pending.erase(it);
  } else {
    if (app.pending.empty()) return;
    taken = std::move(app.pending.back());
    app.pending.pop_back();
  }
  const std::string label = pane_label(app, taken.pane);
  const std::string shown = shown_answer(taken.key, taken.option);
  note(app, fmt::format("{} \u2190 {} undone, nothing sent", label, shown), now);
  if (pane) set_phone_note(app, fmt::format("{} \u2190 {} taken back, nothing sent", label, shown), now);
}

void press_keys(ShadeApp& app, std::string_view pane, std::string_view key, std::string_view option,
                std::string_view ask, double now) {
  dev_log("press", Json{{"pane", std::string(pane)},
                        {"key", std::string(key)},
                        {"option", std::string(option)},
                        {"ask", std::string(ask)}});
  if (!app.demo) {
    if (app.tavro_tx) {
      (void)app.tavro_tx->send(
          TavroRequest::SendKeys{std::string(pane), std::vector<std::string>{std::string(key)}, std::string(ask)});
    }
  } else if (key != "up" && key != "down") {
    demo_respond(*app.demo, app.herd, pane, now);
  }
  mark_agent_seen(app.herd, pane);
  forget_unsent(app, pane);
  note(app, fmt::format("{} \u2190 {}", pane_label(app, pane), shown_answer(key, option)), now);
}

std::optional<std::string> selected_pane_id(const ShadeApp& app) {
  if (app.expanded) return front_agent(app.herd);
  if (!app.herd.front) return std::nullopt;
  const Agent* agent = find_agent(app.herd, *app.herd.front);
  if (agent && agent->status == AgentStatus::blocked) return app.herd.front;
  return std::nullopt;
}

void send_due_answers(ShadeApp& app, double now) {
  std::vector<PendingAnswer> due;
  std::vector<PendingAnswer> waiting;
  for (PendingAnswer& answer : app.pending) (now >= answer.due ? due : waiting).push_back(std::move(answer));
  app.pending = std::move(waiting);

  for (const PendingAnswer& answer : due) {
    const Agent* agent = find_agent(app.herd, answer.pane);
    if (!agent) continue;
    const std::string label = agent_label(*agent);
    if (agent->status != AgentStatus::blocked) {
      refuse_due(app, answer, label, "it is no longer waiting for an answer", now);
      continue;
    }
    if (screen_question(agent->screen).ask != answer.ask) {
      refuse_due(app, answer, label, "the question on its screen changed, look again", now);
      continue;
    }
    press_keys(app, answer.pane, answer.key, answer.option, answer.ask, now);
  }

  // Panes that left the herd have nothing left to undo.
  if (!app.unsent_answers.empty()) {
    std::erase_if(app.unsent_answers, [&](const std::string& pane) { return find_agent(app.herd, pane) == nullptr; });
  }
}

}  // namespace trovik
