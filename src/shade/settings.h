#pragma once
// The user's settings: shade.json (look, zoom, menu style, phone token, phone
// server, relay pairing) and voice.json (voice switches and the speech-model
// path), both in the configuration folder. Reading never fails: a missing or
// broken file, or a key of the wrong type, gives the default; at start a
// broken file (or a folder or FIFO in its place) is moved aside first, so
// that no save writes over what it held. Saving writes the whole record; a
// failure leaves the previous file whole and is returned for the bar to tell.

#include "core/base/json.h"
#include "src/link/link_pair.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace trovik {

// A random version-4 UUID as 32 lower-case hexadecimal digits, from the
// system's random source.
[[nodiscard]] std::string new_token();

// The data folder joined with "models" and "ggml-base.en.bin".
[[nodiscard]] std::filesystem::path default_model_path();

inline constexpr float kMinZoom = 0.75f;
inline constexpr float kMaxZoom = 3.0f;
// The toolkit's scale for a zoom setting: zoom 1.0 draws at 0.8, the size
// the bar was laid out for.
[[nodiscard]] constexpr float gui_zoom_factor(float zoom) { return zoom * 0.8f; }
// A stored token shorter than this (in bytes) is replaced by a new one.
inline constexpr std::size_t kMinTokenBytes = 12;

struct ShadeSettings {
  std::string skin = "classic";  // "classic", "amber", "ice" or "wsz:" + file name
  std::string token = new_token();
  std::string link_url;  // empty: none
  std::optional<LinkPair> link_pair;
  float zoom = 1.0f;  // kept between kMinZoom and kMaxZoom
  bool phone = false;
  bool menu = false;  // true: system menus ("system"); false: skinned ("skinned")
};

struct VoiceSettings {
  bool talk = true;
  std::filesystem::path model = default_model_path();
  bool aloud = false;
};

// The settings that a parsed document (or no document) stands for.
[[nodiscard]] ShadeSettings shade_settings_from_json(const std::optional<Json>& doc);
[[nodiscard]] VoiceSettings voice_settings_from_json(const std::optional<Json>& doc);
// The whole record as it is stored.
[[nodiscard]] Json shade_settings_json(const ShadeSettings& settings);
[[nodiscard]] Json voice_settings_json(const VoiceSettings& settings);

// shade.json and voice.json in the configuration folder.
[[nodiscard]] std::filesystem::path shade_settings_path();
[[nodiscard]] std::filesystem::path voice_settings_path();

// The stored settings, leaving the file as it is. A token made here lives
// only in memory until the next save.
[[nodiscard]] ShadeSettings read_shade_settings();
[[nodiscard]] VoiceSettings read_voice_settings();

// Whether saves of a settings file may go ahead this run.
enum class Saves { allowed, held };

// The settings as start-up reads them. A file that is there but gives no
// settings, or anything else in its place, is moved aside under a name of its
// own (see move_aside) and the defaults are used; `note` says so, naming the
// kept copy first. When it cannot be moved, its saves are held for the run,
// so that nothing writes over it.
template <class Settings>
struct LoadedSettings {
  Settings settings;
  std::optional<std::string> note{};
  Saves saves = Saves::allowed;
};
[[nodiscard]] LoadedSettings<ShadeSettings> load_shade_settings();
[[nodiscard]] LoadedSettings<VoiceSettings> load_voice_settings();

// Writes the whole record; the error says why it could not be written.
[[nodiscard]] std::expected<void, std::string> save_shade_settings(const ShadeSettings& settings);
[[nodiscard]] std::expected<void, std::string> save_voice_settings(const VoiceSettings& settings);

}  // namespace trovik
