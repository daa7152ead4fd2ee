/*
 * Builds the text colours for each fill: a look copies its own inks to all six fills, while a skin
 * runs each ink through readable_colour against each fill.
 */
#include "src/image/text_inks.h"

namespace trovik {

namespace {

Inks readable_on(const Inks& own, Rgba fill) {
  // The order follows the Inks fields: fg, dim, hi, lcd, lcd_dim, amber, alert, sel_fg.
  return {readable_colour(own.fg, fill),      readable_colour(own.dim, fill),
          readable_colour(own.hi, fill),      readable_colour(own.lcd, fill),
          readable_colour(own.lcd_dim, fill), readable_colour(own.amber, fill),
          readable_colour(own.alert, fill),   readable_colour(own.sel_fg, fill)};
}

}  // namespace

Inks palette_inks(const Palette& p) { return {p.fg, p.dim, p.hi, p.lcd, p.lcd_dim, p.amber, p.alert, p.sel_fg}; }

TextInks text_inks(const Palette& p, PaletteSource source) {
  const Inks own = palette_inks(p);
  if (source == PaletteSource::look) return {own, own, own, own, own, own};
  return {readable_on(own, p.panel), readable_on(own, p.btn), readable_on(own, p.edge),
          readable_on(own, p.well),  readable_on(own, p.bg),  readable_on(own, p.sel)};
}

}  // namespace trovik
