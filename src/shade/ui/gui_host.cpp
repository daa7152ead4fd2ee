/*
 * Applies the palette and inks to the context's style.
 */
#include "src/shade/ui/gui_host.h"

#include "src/shade/ui/visuals.h"

namespace trovik {

void GuiHost::apply_visuals(const Palette& palette, const TextInks& inks) {
  apply_palette_style(gui_.style(), palette, inks);
}

}  // namespace trovik
