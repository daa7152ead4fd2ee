#pragma once
// The look part: the palette all painting uses and the classic skin worn
// (with its textures), and changing them from the menus.

#include <optional>
#include <string_view>

#include "src/image/palette.h"
#include "src/image/text_inks.h"
#include "src/wsz/wsz_skin.h"

namespace trovik {

struct ShadeApp;
class UiHost;

struct Look {
  Palette palette;
  TextInks inks;                // the palette's text colours on each fill, worked out with it
  std::optional<WszSkin> skin;  // absent while a built-in look is worn
};

// Takes the palette with its text colours and restyles the toolkit from them.
void wear_palette(Look& look, UiHost& host, const Palette& palette, PaletteSource source);

// Drops any loaded skin, stores the look name as the skin setting, takes its
// palette, restyles the toolkit and the phone theme, and saves shade.json.
void apply_look(ShadeApp& app, UiHost& host, std::string_view name);

// Loads the named skin from the skins folder and stores it as the choice; a
// failure is shown as the loader's note.
void pick_wsz_skin(ShadeApp& app, UiHost& host, std::string_view file_name, double now);

}  // namespace trovik
