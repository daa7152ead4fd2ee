/*
 * Dispatches an AgentAction to the one command that carries out its kind. Every kind reports true
 * except Start, whose result is whatever `start_agent` returns.
 */
#include "src/shade/agent_action.h"

#include "core/base/overloaded.h"
#include "core/herd/herd_ops.h"
#include "src/shade/answer_commands.h"

namespace trovik {

// Every lambda must return bool for `std::visit` to compile, and a new alternative needs a lambda
// here.
bool act_on_agent(ShadeApp& app, const AgentAction& action, double now) {
  return std::visit(Overloaded{
                        [&](const AgentAction::Answer& a) {
                          answer_agent(app, a.pane, a.key, a.seen_ask, now);
                          return true;
                        },
                        [&](const AgentAction::Undo& a) {
                          undo_answer(app, a.pane, now);
                          return true;
                        },
                        [&](const AgentAction::Prompt& a) {
                          send_prompt(app, a.pane, a.text, now);
                          return true;
                        },
                        [&](const AgentAction::Seen& a) {
                          // Seen touches only the herd, with no time and no other part of the app.
                          mark_agent_seen(app.herd, a.pane);
                          return true;
                        },
                        [&](const AgentAction::Stop& a) {
                          stop_agent(app, a.pane, now);
                          return true;
                        },
                        [&](const AgentAction::Close& a) {
                          close_pane(app, a.pane, now);
                          return true;
                        },
                        [&](const AgentAction::Start& a) {
                          // The Start's origin is passed on to `start_agent` along with its text.
                          return start_agent(app, a.kind, a.folder, a.prompt, a.from, now);
                        },
                    },
                    action.value);
}

}  // namespace trovik
