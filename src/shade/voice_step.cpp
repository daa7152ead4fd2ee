/*
 * Runs the voice side of a frame. voice_step passes the held keys and the focus to voice_tick,
 * collects the events from it and from any pending note, and hands them to handle_voice_events.
 * That shows notes and carries out heard commands, quoting what was said. announce_step tracks
 * which agents are blocked and queues an announcement for each agent that has just become blocked.
 * It drops queued announcements once their agent is no longer blocked or announce_needs_you
 * rejects them, and speaks whatever was gathered as one utterance when reading aloud is on.
 */
#include "src/shade/voice_step.h"

#include <fmt/format.h>

#include "core/base/overloaded.h"
#include "core/base/text.h"
#include "core/base/utf8.h"
#include "core/herd/screen.h"
#include "src/base/dev_log.h"
#include "src/shade/agent_action.h"
#include "src/shade/app.h"
#include "src/voice/speech.h"

namespace trovik {

namespace {

// The limit counts characters as char_count does, not bytes.
constexpr std::size_t kMaxVoicePrompt = 4000;

bool has_pane(const Herd& herd, std::string_view pane) {
  for (const Agent& agent : herd.agents) {
    if (agent.pane_id == pane) return true;
  }
  return false;
}

// The route for the dev log. A prompt's text is logged only as text_summary gives it.
Json route_of(const VoiceCommand& command) {
  return std::visit(Overloaded{
                        [](const VoiceCommand::Keys& k) { return Json{{"keys", k.keys}, {"pane", k.pane}}; },
                        [](const VoiceCommand::Prompt& p) {
                          return Json{{"prompt", text_summary(p.text)}, {"pane", p.pane}};
                        },
                        [](const VoiceCommand::Note& n) { return Json{{"note", n.text}}; },
                        [](const VoiceCommand::Silence&) { return Json{{"note", kHeardNothing}}; },
                    },
                    command.value);
}

// A heard command carried out, and shown as a note that quotes what was said.
void carry_out(ShadeApp& app, const VoiceEvent::Heard& heard, double now) {
  dev_log("heard", Json{{"said", text_summary(heard.said)},
                        {"route", route_of(heard.command)},
                        {"seen", heard.seen ? Json(*heard.seen) : Json(nullptr)}});
  // Each note is the words said in curly quotes, a middle dot, then the outcome.
  const auto quoted = [&](std::string_view text) { return fmt::format("\u201c{}\u201d \u00b7 {}", heard.said, text); };
  // The command leaves its own note; it is shown again after what was said.
  const auto requote = [&] { note(app, quoted(app.herd.notice.value_or("")), now); };
  std::visit(Overloaded{
                 [&](const VoiceCommand::Keys& k) {
                   // Keys that are_answer_key rejects are not sent to the pane.
                   if (!is_answer_key(k.keys)) return note(app, quoted("not sent"), now);
                   act_on_agent(app, AgentAction::Answer{k.pane, k.keys, heard.seen}, now);
                   requote();
                 },
                 [&](const VoiceCommand::Prompt& p) {
                   // A prompt is refused when it is too long or its pane is no longer in the herd.
                   if (char_count(p.text) > kMaxVoicePrompt || !has_pane(app.herd, p.pane)) {
                     return note(app, quoted("not sent"), now);
                   }
                   act_on_agent(app, AgentAction::Prompt{p.pane, p.text}, now);
                   requote();
                 },
                 [&](const VoiceCommand::Note& n) { note(app, quoted(n.text), now); },
                 [&](const VoiceCommand::Silence&) { note(app, quoted(kHeardNothing), now); },
             },
             heard.command.value);
}

}  // namespace

void announce_step(ShadeApp& app, double now) {
  VoicePart& voice = app.voice;
  // Built fresh on each call to replace announced, so an agent that stops being blocked and later
  // blocks again is announced again.
  SeededSet blocked;
  for (const Agent& agent : app.herd.agents) {
    if (agent.status != AgentStatus::blocked) continue;
    blocked.insert(agent.pane_id);
    if (!voice.announced.contains(agent.pane_id)) {
      // The time and screen revision are taken at the moment the agent is first seen blocked.
      voice.announcements.push_back({agent.pane_id, now, agent.screen_revision});
    }
  }
  voice.announced = std::move(blocked);
  std::vector<std::string> spoken;
  std::erase_if(voice.announcements, [&](const PendingAnnouncement& entry) {
    // An entry stays only while its agent is still blocked and announce_needs_you returns true.
    // That call may also append to spoken.
    return !voice.announced.contains(entry.pane) || !announce_needs_you(app.herd, now, spoken, entry);
  });
  if (app.config.voice.aloud && !spoken.empty()) {
    std::string text;
    // Joined with ". ", so "a" and "b" give "a. b".
    for (const std::string& s : spoken) text += (text.empty() ? "" : ". ") + s;
    (void)speak(text);  // a synthesizer that will not start is not the frame's concern
  }
}

void voice_step(ShadeApp& app, UiHost& host, double now) {
  VoiceState& state = app.voice.state;
  // The wake handle is taken from the host only once, on the first call.
  if (!state.wake) state.wake = host.wake_ui();
  std::vector<VoiceEvent> events;
  // A note left by run_voice_op goes first in the list, so it shows before the tick's events.
  if (app.voice.pending_note) {
    events.push_back({VoiceEvent::Note{std::move(*app.voice.pending_note)}});
    app.voice.pending_note.reset();
  }
  const Mods mods = host.modifiers();
  // The host's held keys are those of the focused window: nothing is held
  // while another window has the focus.
  const VoiceInput input{.window_focused = true,
                         .v_down = host.key_down(Key::v),
                         .modifier_down = mods.alt || mods.ctrl || mods.shift || mods.super,
                         .widget_focused = host.widget_has_keyboard_focus()};
  VoiceSettings& settings = app.config.voice;
  const Talk talk = settings.talk ? Talk::on : Talk::off;
  // When voice_tick adopts a model change, the voice settings are saved and the model is shown.
  if (voice_tick(state, input, app.herd, now, talk, settings.model, events) == ModelChange::adopted) {
    app.config.save_voice();
    app.config.show_model();
  }
  handle_voice_events(app, events, now);
}

void handle_voice_events(ShadeApp& app, const std::vector<VoiceEvent>& events, double now) {
  // Events are handled in list order, so notes and carried-out commands appear in the order they
  // were produced.
  for (const VoiceEvent& event : events) {
    std::visit(Overloaded{
                   [&](const VoiceEvent::Note& n) { note(app, n.text, now); },
                   [&](const VoiceEvent::Heard& heard) { carry_out(app, heard, now); },
               },
               event.value);
  }
}

}  // namespace trovik
