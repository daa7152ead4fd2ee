/*
 * Names each click kind and builds its log record. The record holds the kind's name and the pane;
 * keys adds the key, prompt adds a summary of the draft, and start carries its name alone.
 */
#include "src/shade/ui/frame_actions.h"

#include "src/base/dev_log.h"

namespace trovik {

std::string_view ui_action_name(UiAction::Kind kind) {
  switch (kind) {
    case UiAction::Kind::front: return "front";
    case UiAction::Kind::keys: return "keys";
    case UiAction::Kind::undo: return "undo";
    case UiAction::Kind::prompt: return "prompt";
    case UiAction::Kind::open: return "open";
    case UiAction::Kind::tall: return "tall";
    case UiAction::Kind::stop: return "stop";
    case UiAction::Kind::close: return "close";
    case UiAction::Kind::start: return "start";
  }
  // Reached only for a value outside the enum, which is then logged as "front".
  return "front";
}

Json act_record(const UiAction& action, std::string_view draft) {
  Json record = Json::object();
  record["act"] = ui_action_name(action.kind);
  if (action.kind == UiAction::Kind::start) return record;
  record["pane"] = action.pane;
  if (action.kind == UiAction::Kind::keys) record["key"] = action.key;
  if (action.kind == UiAction::Kind::prompt) record["draft"] = text_summary(draft);
  return record;
}

}  // namespace trovik
