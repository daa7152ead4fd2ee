/*
 * Loads a classic skin, chosen by file name, from the skins folder inside the configuration
 * folder, and shows the loader's error as a note when loading fails. drop_skin discards the loaded
 * skin.
 */
#include "src/shade/outer_services.h"

#include "src/platform/paths.h"
#include "src/shade/skin_load.h"

namespace trovik {

void pick_wsz_skin(ShadeApp& app, UiHost& host, std::string_view file_name, double now) {
  const auto loaded = load_wsz(app, host, platform::config_dir() / "skins" / file_name, SaveSkin::yes);
  if (!loaded) note(app, loaded.error(), now);
}

void drop_skin(ShadeApp& app) { app.skin.reset(); }

// FIXME: filled in with the remote inbox.
void rebuild_phone_theme(ShadeApp&) {}
void set_phone_server(ShadeApp&, UiHost&, bool, double) {}
void set_link(ShadeApp&, UiHost&, const std::optional<std::string>&, double) {}
std::optional<std::string> phone_address(const ShadeApp&) { return std::nullopt; }
std::optional<std::string> relay_pairing_link(const ShadeApp&) { return std::nullopt; }

}  // namespace trovik
