#pragma once
// The multiplexer's set-up help, while it was not reachable at start: what
// its buttons do. INSTALL and START open a terminal, COPY puts the command on
// the clipboard, TRY THE DEMO swaps in the demo herd.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/shade/app.h"

namespace trovik {

enum class SetupPress : std::uint8_t { none, install, start, copy, demo };

// The maker's installer for a POSIX shell. (The Windows build fetches
// https://tavro.dev/install.ps1 instead and runs it in PowerShell.)
inline constexpr std::string_view kTavroInstallerUrl = "https://tavro.dev/install.sh";
// "curl -fsSL {url} | sh": shown, copied, and run by INSTALL TAVRO.
[[nodiscard]] std::string installer_command();

// INSTALL TAVRO hands the terminal one word, the path of a script that runs
// the installer, then Tavro: some terminals (xfce4-terminal -e,
// gnome-terminal -e) take no more than one. It is written afresh at every
// press, from fixed text only, into the state folder, which must be ours
// alone since the terminal runs what it finds there.
[[nodiscard]] std::filesystem::path install_script_path();

// Nothing unless the set-up help shows.
void apply_setup_press(ShadeApp& app, UiHost& host, SetupPress press, double now);

}  // namespace trovik
