/*
 * Keeps the bar's note and the phones' note. Showing a note sets the herd's notice and a deadline,
 * and the per-frame expiry clears it once that deadline has passed. Each phone note gets an id one
 * above the last.
 */
#include "src/shade/notes.h"

#include "core/herd/herd_ops.h"
#include "core/herd/texts.h"
#include "src/base/dev_log.h"
#include "src/shade/app.h"

namespace trovik {

void show_note(Herd& herd, Notes& notes, std::string text, double until) {
  herd.notice = std::move(text);
  herd_changed(herd);
  notes.until = until;
}

void expire_note(Herd& herd, Notes& notes, double now) {
  // The note is still shown at the deadline itself. After expiry the deadline becomes kNever, so
  // an empty bar does not call herd_changed again each frame.
  if (now <= notes.until) return;
  herd.notice.reset();
  herd_changed(herd);
  notes.until = kNever;
}

void set_phone_note(Notes& notes, std::string text, double now) {
  // Ids start at 1 and rise by one with each new note, even after the previous note's time has
  // passed.
  const std::uint64_t id = notes.phone ? notes.phone->id + 1 : 1;
  notes.phone = PhoneNote{id, std::move(text), now + kPhoneNoteLife};
}

std::string pane_label(const Herd& herd, std::string_view pane) {
  const Agent* agent = find_agent(herd, pane);
  return agent ? agent_label(*agent) : std::string();
}

void note(ShadeApp& app, std::string_view text, double now) {
  dev_log("note", Json{{"text", std::string(text)}});
  show_note(app.herd, app.notes, std::string(text), now + kNoteLife);
}

}  // namespace trovik
