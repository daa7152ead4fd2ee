#pragma once
// The application's side of the remote inbox: the phone server and the relay
// link as the application object owns and switches them, and what the menus
// ask of them. FIXME: the remote inbox is not built yet; until it is, these
// do nothing and report nothing running.

#include <optional>
#include <string>

namespace trovik {

struct ShadeApp;
class UiHost;

// The phone server's and the relay link's handles and what was last
// published to them; empty until they are built.
struct Remote {};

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
