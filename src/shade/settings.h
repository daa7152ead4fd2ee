#pragma once
// The user's settings: shade.json (look, zoom, menu style, phone token, phone
// server, relay pairing) and voice.json (voice switches and the speech-model
// path), both in the configuration folder. Reading never fails: a missing or
// broken file, or a key of the wrong type, gives the default. Saving writes
// the whole record and ignores a failure, leaving the previous file whole.

#include "core/base/json.h"
#include "src/link/link_pair.h"

#include <cstddef>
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

// A token made here lives only in memory until the next save.
[[nodiscard]] ShadeSettings read_shade_settings();
void save_shade_settings(const ShadeSettings& settings);
[[nodiscard]] VoiceSettings read_voice_settings();
void save_voice_settings(const VoiceSettings& settings);

}  // namespace trovik
