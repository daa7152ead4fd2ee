/*
 * Builds the inbox document from the herd, the pending answers, the phone note, the phone theme,
 * the known folders and the startable kinds. It publishes at most once every kInboxEvery seconds,
 * and only while a phone address or a relay link exists. The relay receives the text only when
 * relay_throttle lets it through. The phone side receives it through share_inbox_text only when
 * the text differs from the last one built.
 */
#include "src/shade/inbox_publish.h"

#include <optional>
#include <vector>

#include "src/link/link_handle.h"
#include "src/remote/inbox_state.h"
#include "src/shade/app.h"
#include "src/shade/commands.h"
#include "src/shade/phone_step.h"
#include "src/shade/relay_link.h"

namespace trovik {

Json build_inbox(const ShadeApp& app, double now) {
  std::vector<InboxPendingAnswer> pending;
  pending.reserve(app.answers.pending.size());
  for (const PendingAnswer& p : app.answers.pending) pending.push_back({p.pane, p.key, p.option, p.due});
  std::optional<InboxNote> note;
  if (app.notes.phone) note = InboxNote{app.notes.phone->id, app.notes.phone->text, app.notes.phone->until};
  const std::vector<std::string> folders = known_folders(app);
  const std::vector<std::string> kinds = startable_kinds(app);
  return inbox_state_json(InboxInputs{app.herd, pending, note, app.remote.phone_theme, folders, kinds, now});
}

void publish_inbox(ShadeApp& app, double now) {
  if (!phone_address(app) && !app.remote.link) return;
  // inbox_sent.at starts at -1e300, so the first call builds. After a build at 10.0, calls return
  // until 10.25.
  if (now - app.remote.inbox_sent.at < kInboxEvery) return;
  app.remote.inbox_sent.at = now;
  const Json inbox = build_inbox(app, now);
  std::string text = dump_json(inbox);
  if (app.remote.link && relay_throttle(app.remote.relay_sent, inbox, text, now)) {
    app.remote.link->publish_state(text);
  }
  // The phone side is handed the text only when it changed since the last one built.
  if (text != app.remote.inbox_sent.text) {
    share_inbox_text(app, text);
    app.remote.inbox_sent.text = std::move(text);
  }
}

}  // namespace trovik
