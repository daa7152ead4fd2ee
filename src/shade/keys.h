#pragma once
// The keyboard step of the frame: digits and Enter answer the front agent,
// Esc takes back the newest answer or closes the panel, Tab/J/K move the
// front, E clears it, Space opens or closes the panel.

#include "src/gui/events.h"
#include "src/shade/app.h"
#include "src/shade/ui_host.h"

namespace trovik {

// This frame holds a press of the key (a repeat counts), whatever the modifiers.
[[nodiscard]] bool key_pressed(const UiHost& host, Key key);
// A press of the key with none of Alt, Ctrl and Command held; Shift plays no part.
[[nodiscard]] bool plain_key_pressed(const UiHost& host, Key key);

// Skipped while a text field holds keyboard focus.
void apply_keys(ShadeApp& app, const UiHost& host, double now);

}  // namespace trovik
