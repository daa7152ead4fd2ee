/*
 * Runs answers to agents. `answer_agent` and `undo_answer` hand the request to `app.answers` and
 * apply the AnswerOutcome it returns through `carry_out`. `press_keys` delivers a key to the demo
 * script or through the feed, then marks the pane seen, reports the send back to `app.answers` and
 * writes a note. `send_due_answers` applies outcomes that come due over time, and
 * `selected_pane_id` picks the pane an answer would go to.
 */
#include "src/shade/answer_commands.h"

#include <fmt/format.h>

#include "core/herd/attention.h"
#include "core/herd/demo.h"
#include "core/herd/herd_ops.h"
#include "src/base/dev_log.h"

namespace trovik {

namespace {

// Each part of an outcome is optional. The order is the note, then the phone note, then any key
// press, which writes its own note.
void carry_out(ShadeApp& app, AnswerOutcome outcome, double now) {
  if (outcome.note) note(app, *outcome.note, now);
  if (outcome.phone_note) set_phone_note(app.notes, std::move(*outcome.phone_note), now);
  if (outcome.send) {
    const AnswerToSend& s = *outcome.send;
    press_keys(app, s.pane, s.key, s.option, s.ask, now);
  }
}

}  // namespace

void answer_agent(ShadeApp& app, std::string_view pane, std::string_view key,
                  const std::optional<std::string>& seen_ask, double now) {
  // Logged before `accept`, along with whether the herd knows the pane at all.
  dev_log("answer", Json{{"pane", std::string(pane)},
                         {"key", std::string(key)},
                         {"seen", seen_ask ? Json(*seen_ask) : Json(nullptr)},
                         {"known", find_agent(app.herd, pane) != nullptr}});
  carry_out(app, app.answers.accept(app.herd, pane, key, seen_ask, now), now);
}

void undo_answer(ShadeApp& app, const std::optional<std::string>& pane, double now) {
  carry_out(app, app.answers.undo(app.herd, pane), now);
}

void press_keys(ShadeApp& app, std::string_view pane, std::string_view key, std::string_view option,
                std::string_view ask, double now) {
  dev_log("press", Json{{"pane", std::string(pane)},
                        {"key", std::string(key)},
                        {"option", std::string(option)},
                        {"ask", std::string(ask)}});
  if (DemoScript* demo = app.feed.demo()) {
    // In demo mode, up and down keys do not make the script respond.
    if (key != "up" && key != "down") demo_respond(*demo, app.herd, pane, now);
  } else {
    (void)app.feed.send(
        TavroRequest::SendKeys{std::string(pane), std::vector<std::string>{std::string(key)}, std::string(ask)});
  }
  mark_agent_seen(app.herd, pane);
  app.answers.sent(pane);
  // The note reads as the pane's label, a left arrow, then the answer as shown.
  note(app, fmt::format("{} \u2190 {}", pane_label(app.herd, pane), shown_answer(key, option)), now);
}

void send_due_answers(ShadeApp& app, double now) {
  // Outcomes are moved out one at a time and applied in the order `fall_due` returns them.
  for (AnswerOutcome& outcome : app.answers.fall_due(app.herd, now)) carry_out(app, std::move(outcome), now);
}

// In the expanded view this is the front agent. Otherwise the front pane is returned only while it
// is blocked; for example, a running front pane gives none.
std::optional<std::string> selected_pane_id(const ShadeApp& app) {
  if (app.view.expanded) return front_agent(app.herd);
  if (!app.herd.front) return std::nullopt;
  const Agent* agent = find_agent(app.herd, *app.herd.front);
  if (agent && agent->status == AgentStatus::blocked) return app.herd.front;
  return std::nullopt;
}

}  // namespace trovik
