#pragma once
// The application's side of the remote inbox: the phone server and the relay
// link as the application object owns and switches them, and what the menus
// ask of them. The phone server's side lives in phone_step.cpp, the relay's
// in relay_link.cpp.

#include <optional>
#include <string>

#include "core/base/json.h"
#include "src/gui/texture.h"
#include "src/link/link_handle.h"
#include "src/remote/phone_server.h"
#include "src/shade/inbox_publish.h"
#include "src/shade/relay_link.h"

namespace trovik {

struct ShadeApp;
class UiHost;

// The phone server's and the relay link's handles and what was last
// published to them.
struct Remote {
  std::optional<PhoneServer> phone;  // while the phone server runs
  std::optional<LinkHandle> link;  // while a relay link runs
  std::string link_status;         // its last status text, for the panel
  RelaySent relay_sent;            // the relay throttle's memory
  InboxSent inbox_sent;            // the inbox last built, and when
  NotifyCounts notify_counts;      // the agents that needed the user last frame
  std::optional<Texture> qr;       // "phone-qr": the pairing link's, else the phone URL's
  Json phone_theme = Json::object();
};

// Makes the phone page's theme again from the palette (and the skin, if any).
void rebuild_phone_theme(ShadeApp& app);

// Starts (on) or stops (off) the phone server, saving the choice.
void set_phone_server(ShadeApp& app, UiHost& host, bool on, double now);
// Starts the relay link with the address, or stops it without one.
void set_link(ShadeApp& app, UiHost& host, const std::optional<std::string>& address, double now);

// The address a phone opens, while the phone server runs.
[[nodiscard]] std::optional<std::string> phone_address(const ShadeApp& app);
// The pairing link, while the relay link runs.
[[nodiscard]] std::optional<std::string> relay_pairing_link(const ShadeApp& app);

}  // namespace trovik
