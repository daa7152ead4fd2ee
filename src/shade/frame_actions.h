#pragma once
// What the window's controls ask of the application. Drawing only reads the
// application object and appends these; `carry_out_frame_actions` carries
// them out after the part of the frame that asked, in order, each by one
// function.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/json.h"
#include "src/shade/app.h"
#include "src/shade/menu_action.h"
#include "src/shade/setup_press.h"

namespace trovik {

// A click on a light or a card. Each is first written to the developer log
// as "act".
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

// The bar's and the panel's own buttons, which change only what the window
// shows.
enum class ViewPress : std::uint8_t {
  fold,              // the fold button or a double click: fold or unfold
  unfold,            // a light was clicked
  toggle_new_agent,  // + AGENT
  cancel_new_agent,  // the form's CANCEL
  hide_phone,        // the phone section's HIDE, or nothing to show in it
  hide_link_form,    // the Link form's HIDE, or a QR shown in its place
};

// The zoom keys: the window's new zoom setting.
struct ZoomTo {
  float zoom = 1;
};

// The phone section's COPY LINK.
struct CopyPhoneLink {
  std::string link;
};

// The phone section's CONNECT, or Enter in its RELAY field.
struct ConnectRelay {
  std::string relay;
};

using FrameAction = std::variant<ZoomTo, ViewPress, CopyPhoneLink, ConnectRelay, SetupPress, UiAction, MenuAction>;
using FrameActions = std::vector<FrameAction>;

// Carries out a part of the frame's actions, in order.
void carry_out_frame_actions(ShadeApp& app, UiHost& host, std::span<const FrameAction> actions, double now);

// The end of a frame: a close armed past its deadline is no longer armed.
void disarm_stale_close(Starts& starts, double now);

}  // namespace trovik
