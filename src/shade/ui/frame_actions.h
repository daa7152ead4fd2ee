#pragma once
// What a click in the bar or the panel asks for. Drawing appends them in
// click order; after drawing they are carried out in that order, each first
// written to the developer log as "act".

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace trovik {

struct UiAction {
  enum class Kind : std::uint8_t {
    front,   // mark seen, remember as the front pane, focus its prompt field
    keys,    // answer the agent with `key`
    undo,    // take back the pane's pending answer
    prompt,  // send the pane's draft
    open,    // bring the pane's terminal to the front
    tall,    // show the card tall, or back to the usual size
    stop,    // interrupt the agent
    close,   // arm the close, or close when armed
    start,   // start an agent with the new-agent form's texts
  };
  Kind kind = Kind::front;
  std::string pane;  // empty for start
  std::string key;   // keys only

  friend bool operator==(const UiAction&, const UiAction&) = default;
};

[[nodiscard]] std::string_view ui_action_name(UiAction::Kind kind);

// The "act" line's fields: "act" and "pane"; "keys" adds "key"; "prompt"
// adds "draft", a summary of the pane's draft; "start" has "act" alone.
[[nodiscard]] Json act_record(const UiAction& action, std::string_view draft);

}  // namespace trovik
