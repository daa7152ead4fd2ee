/*
 * Changes the application's appearance. The palette and the text inks worked out from it are
 * stored in the Look and pushed to the toolkit. Picking a built-in look also drops any classic
 * skin, records and saves the name, and rebuilds the phone theme.
 */
#include "src/shade/look.h"

#include "src/platform/paths.h"
#include "src/shade/app.h"
#include "src/shade/skin_load.h"

namespace trovik {

void wear_palette(Look& look, UiHost& host, const Palette& palette, PaletteSource source) {
  look.palette = palette;
  look.inks = text_inks(palette, source);
  host.apply_visuals(look.palette, look.inks);
}

void apply_look(ShadeApp& app, UiHost& host, std::string_view name) {
  app.look.skin.reset();
  app.config.settings.skin = std::string(name);
  // The skin is reset and the palette worn before the phone theme is rebuilt, because that theme
  // is made from app.look.palette and app.look.skin.
  wear_palette(app.look, host, look_palette(name), PaletteSource::look);
  rebuild_phone_theme(app);
  app.config.save();
}

void pick_wsz_skin(ShadeApp& app, UiHost& host, std::string_view file_name, double now) {
  const auto loaded = load_wsz(app, host, platform::config_dir() / "skins" / file_name, SaveSkin::yes);
  if (!loaded) note(app, loaded.error(), now);
}

}  // namespace trovik
