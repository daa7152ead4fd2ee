#pragma once
// What the menu reads of the application object each frame.

#include <optional>

#include "src/shade/app.h"
#include "src/shade/ui/menu_rows.h"

namespace trovik {

// The facts the rows need; the skins folder is read only for the skin section.
[[nodiscard]] MenuFacts menu_facts(const ShadeApp& app, std::optional<MenuSection> open);

}  // namespace trovik
