#include "src/shade/look.h"

#include "src/platform/paths.h"
#include "src/shade/app.h"
#include "src/shade/skin_load.h"

namespace trovik {

void apply_look(ShadeApp& app, UiHost& host, std::string_view name) {
  app.look.skin.reset();
  app.config.settings.skin = std::string(name);
  app.look.palette = look_palette(name);
  host.apply_visuals(app.look.palette);
  rebuild_phone_theme(app);
  app.config.save();
}

void pick_wsz_skin(ShadeApp& app, UiHost& host, std::string_view file_name, double now) {
  const auto loaded = load_wsz(app, host, platform::config_dir() / "skins" / file_name, SaveSkin::yes);
  if (!loaded) note(app, loaded.error(), now);
}

}  // namespace trovik
