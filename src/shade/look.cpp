#include "src/shade/look.h"

#include "src/shade/outer_services.h"
#include "src/shade/settings.h"
#include "src/wsz/palette.h"

namespace trovik {

void apply_look(ShadeApp& app, UiHost& host, std::string_view name) {
  drop_skin(app);
  app.settings.skin = std::string(name);
  app.palette = look_palette(name);
  host.apply_visuals(app.palette);
  rebuild_phone_theme(app);
  save_shade_settings(app.settings);
}

}  // namespace trovik
