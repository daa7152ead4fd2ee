#pragma once
// Changing to a built-in look from the settings menu.

#include <string_view>

#include "src/shade/app.h"
#include "src/shade/ui_host.h"

namespace trovik {

// Drops any loaded skin, stores the look name as the skin setting, takes its
// palette, restyles the toolkit and the phone theme, and saves shade.json.
void apply_look(ShadeApp& app, UiHost& host, std::string_view name);

}  // namespace trovik
