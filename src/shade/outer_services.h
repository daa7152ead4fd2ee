#pragma once
// The services of the skin loader and of the remote inbox (phone server and
// relay link) as the application core calls them. FIXME: the remote inbox is
// not built yet; until it is, its services do nothing and report nothing running.

#include <optional>
#include <string>
#include <string_view>

#include "src/shade/app.h"
#include "src/shade/ui_host.h"

namespace trovik {

// Loads the named skin from the skins folder and stores it as the choice; a
// failure is shown as the loader's note.
void pick_wsz_skin(ShadeApp& app, UiHost& host, std::string_view file_name, double now);
// Drops a loaded classic skin and its textures.
void drop_skin(ShadeApp& app);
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
