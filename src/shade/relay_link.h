#pragma once
// The relay link as the application owns it: starting and stopping it, the
// frame's steps that feed it the inbox and notifications and carry out what
// phones ask through it, and the throttle that keeps its traffic low.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace trovik {

struct ShadeApp;
class UiHost;

inline constexpr std::string_view kLinkConnecting = "connecting\u2026";
// A new question reaches the relay at once; conversations at most every 5 s;
// ticking values alone (ages, undo windows) at most every 15 s.
inline constexpr double kRelayConversationEvery = 5.0;
inline constexpr double kRelayFullEvery = 15.0;

// What the relay was handed last, and when.
struct RelaySent {
  std::string stable;        // the inbox without its ticking and conversation members
  std::string conversation;  // every agent's [turns, summary]
  std::string full;          // the whole inbox text
  double at = -1e300;
};

// The two parts of an inbox document the throttle compares, compact JSON.
struct RelayParts {
  std::string stable;
  std::string conversation;
};
[[nodiscard]] RelayParts relay_parts(const Json& inbox);

// Whether the inbox built at `now` goes to the relay; when it does, `sent`
// remembers it.
[[nodiscard]] bool relay_throttle(RelaySent& sent, const Json& inbox, const std::string& text, double now);

// The relay's status texts and the phones' commands, every frame while a
// link runs: a new status is kept (and shown, unless it says connected); a
// command is logged as "relay" and carried out like a phone's.
void apply_link_updates(ShadeApp& app, double now);

// "needs" when more agents are blocked than last frame, else "done" when
// more are done and unseen; counted only while a phone server or a link runs.
void notify_relay(ShadeApp& app);

// Shows the QR code of the text in the phone section, or none.
void show_qr(ShadeApp& app, UiHost& host, const std::optional<std::string>& text);

}  // namespace trovik
