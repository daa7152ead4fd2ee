/*
 * Logs a note and shows it as the herd's notice for six seconds. pane_label looks up an agent by
 * pane id and gives its label, or an empty string when none is found.
 */
#include "core/herd/herd_ops.h"
#include "core/herd/texts.h"
#include "src/base/dev_log.h"
#include "src/shade/app.h"

namespace trovik {

void note(ShadeApp& app, std::string_view text, double now) {
  dev_log("note", Json{{"text", std::string(text)}});
  app.herd.notice = std::string(text);
  app.note_until = now + 6.0;
}

std::string pane_label(const ShadeApp& app, std::string_view pane) {
  const Agent* agent = find_agent(app.herd, pane);
  return agent ? agent_label(*agent) : std::string();
}

}  // namespace trovik
