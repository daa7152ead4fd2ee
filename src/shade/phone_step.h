#pragma once
// The application's side of the phone server: switching it, the phone page's
// theme, and the per-frame drain of what phones asked for. The declarations of
// set_phone_server, rebuild_phone_theme and phone_address are in remote.h.

#include <string>

namespace trovik {

struct ShadeApp;

// Takes every action phones sent since the last frame, logs each as "phone"
// and carries them out in arrival order after their checks.
void apply_phone_actions(ShadeApp& app, double now);

// Hands a newly built inbox text to the phone server, when one runs.
void share_inbox_text(ShadeApp& app, const std::string& text);

}  // namespace trovik
