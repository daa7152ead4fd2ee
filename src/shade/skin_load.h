#pragma once
// Wearing a classic skin: loading a .wsz into the application object, the
// skin chosen at start-up, and skin files dropped on the window.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/shade/app.h"
#include "src/shade/ui_host.h"

namespace trovik {

enum class SaveSkin : std::uint8_t { no, yes };

// The image enlarged 4 × by pixel replication and uploaded under the name.
[[nodiscard]] std::expected<Texture, std::string> upscaled_texture(UiHost& host, std::string_view name,
                                                                   const RgbaImage& image);

// Reads, checks and decodes the skin, uploads its textures and only then
// installs it with its palette, restyling the toolkit and the phone theme;
// with SaveSkin::yes it becomes the stored skin setting. Returns the skin's
// name, or the error text to show, leaving the look in use untouched.
[[nodiscard]] std::expected<std::string, std::string> load_wsz(ShadeApp& app, UiHost& host,
                                                               const std::filesystem::path& path, SaveSkin save);

// Start-up: the "--skin" file, else a stored "wsz:" setting, loaded without
// saving. A stored skin that fails falls back to "classic" (saved) when its
// file or the skins folder exists; a missing folder (a drive not there)
// keeps the setting. Failures are noted.
void load_start_skin(ShadeApp& app, UiHost& host, double now);

// This frame's dropped files: each .wsz is copied into the skins folder and
// worn (and stored); anything else is noted as not a skin.
void take_dropped_skins(ShadeApp& app, UiHost& host, double now);

}  // namespace trovik
