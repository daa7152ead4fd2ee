/*
 * Turns the two settings records to and from JSON, names their files under the platform's folders,
 * and reads or saves them through settings_file. The *_from_json functions start from a default
 * record and take each key only when it has the right type and passes its check, so any document
 * yields a whole record. The *_json functions write every field back. load_settings adds the
 * start-up step of moving an unreadable file aside, and a failed move holds that file's saves for
 * the run.
 */
#include "src/shade/settings.h"

#include <fmt/format.h>

#include "core/base/base64.h"
#include "core/base/text.h"
#include "src/platform/paths.h"
#include "src/platform/random.h"
#include "src/shade/settings_file.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace trovik {

namespace {

// Gives nothing unless "link_pair" is an object with string "pair" and "key" members, and the key
// decodes from base64url to exactly as many bytes as LinkPair's key holds. A key of any other
// length drops the whole pairing.
std::optional<LinkPair> link_pair_from_json(const Json& doc) {
  const Json* obj = json_object(doc, "link_pair");
  if (obj == nullptr) return std::nullopt;
  const std::string* pair = json_string(*obj, "pair");
  const std::string* key = json_string(*obj, "key");
  if (pair == nullptr || key == nullptr) return std::nullopt;
  auto bytes = base64url_decode(*key);
  LinkPair out{*pair, {}};
  if (!bytes || bytes->size() != out.key.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), out.key.begin());
  return out;
}

// The number is narrowed to a 32-bit float first and then checked; values
// beyond any float's range are out of range anyway and are never narrowed.
float zoom_from_json(const Json& doc) {
  const std::optional<double> value = json_f64(doc, "zoom");
  // The negated comparison also turns away NaN, which compares false. For example, 2.5 is kept.
  // 0.5 passes this test, narrows to 0.5f and fails kMinZoom, giving 1.0f. 1e40 stops here.
  if (!value || !(std::fabs(*value) <= 4.0)) return 1.0f;
  const float zoom = static_cast<float>(*value);
  return zoom >= kMinZoom && zoom <= kMaxZoom ? zoom : 1.0f;
}

}  // namespace

std::string new_token() {
  // The phone token guards the inbox: the one random source stops the
  // program rather than give a guessable one.
  std::array<std::uint8_t, 16> b{};
  platform::random_bytes(std::as_writable_bytes(std::span(b)));
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  // Each byte becomes two digits, high half first, so the 16 bytes give the 32 characters
  // reserved.
  std::string out;
  out.reserve(32);
  for (const std::uint8_t byte : b) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

std::filesystem::path default_model_path() { return platform::data_dir() / "models" / "ggml-base.en.bin"; }

std::filesystem::path shade_settings_path() { return platform::config_dir() / "shade.json"; }
std::filesystem::path voice_settings_path() { return platform::config_dir() / "voice.json"; }

ShadeSettings shade_settings_from_json(const std::optional<Json>& doc) {
  // Default construction already draws a fresh token, so a missing or too-short stored token
  // leaves this new one in place.
  ShadeSettings s;
  if (!doc || !doc->is_object()) return s;
  // The length is measured in bytes: an 11-byte token is replaced and a 12-byte one is kept as it
  // is, whatever its characters.
  if (const std::string* token = json_string(*doc, "token"); token && token->size() >= kMinTokenBytes) {
    s.token = *token;
  }
  if (const std::string* skin = json_string(*doc, "skin")) s.skin = *skin;
  if (const std::string* url = json_string(*doc, "link_url")) s.link_url = *url;
  s.link_pair = link_pair_from_json(*doc);
  s.zoom = zoom_from_json(*doc);
  s.phone = json_bool(*doc, "phone").value_or(false);
  const std::string* menu = json_string(*doc, "menu");
  // Any other string, or none at all, means the skinned menus.
  s.menu = menu != nullptr && *menu == "system";
  return s;
}

Json shade_settings_json(const ShadeSettings& s) {
  Json out = Json::object();
  if (s.link_pair) {
    // Stored as an object with the key in base64url, the form link_pair_from_json reads back.
    out["link_pair"] = Json{{"key", base64url_encode(s.link_pair->key)}, {"pair", s.link_pair->pair}};
  } else {
    // Written as null rather than left out, so the stored record always has this key.
    out["link_pair"] = nullptr;
  }
  out["link_url"] = s.link_url;
  out["menu"] = s.menu ? "system" : "skinned";
  out["phone"] = s.phone;
  out["skin"] = s.skin;
  out["token"] = s.token;
  // A zoom that is infinite or NaN is stored as null; a finite one is widened to double.
  if (std::isfinite(s.zoom)) {
    out["zoom"] = static_cast<double>(s.zoom);
  } else {
    out["zoom"] = nullptr;
  }
  return out;
}

VoiceSettings voice_settings_from_json(const std::optional<Json>& doc) {
  VoiceSettings v;
  if (!doc || !doc->is_object()) return v;
  // talk defaults to on when the key is missing or not a boolean, while aloud defaults to off.
  v.talk = json_bool(*doc, "talk").value_or(true);
  // A blank or whitespace-only model keeps default_model_path(); any other text is taken
  // untrimmed.
  if (const std::string* model = json_string(*doc, "model"); model && !trim(*model).empty()) v.model = *model;
  v.aloud = json_bool(*doc, "aloud").value_or(false);
  return v;
}

Json voice_settings_json(const VoiceSettings& v) {
  return Json{{"aloud", v.aloud}, {"model", v.model.string()}, {"talk", v.talk}};
}

// Goes through read_settings_document, which gives nothing for an unreadable file, so this path
// never moves a file aside.
ShadeSettings read_shade_settings() { return shade_settings_from_json(read_settings_document(shade_settings_path())); }

VoiceSettings read_voice_settings() { return voice_settings_from_json(read_settings_document(voice_settings_path())); }

namespace {

// Reads one settings file, moving it aside when it gives no settings.
template <class Settings>
LoadedSettings<Settings> load_settings(const std::filesystem::path& path,
                                       Settings (*from_json)(const std::optional<Json>&)) {
  SettingsFile file = read_settings_file(path);
  // The record comes from file.doc before the state is checked; for an absent or unreadable file
  // doc is empty, so the defaults result.
  LoadedSettings<Settings> out{from_json(file.doc), std::nullopt, Saves::allowed};
  // Only an unreadable file is moved aside; an absent or readable one returns here with no note.
  if (file.state != SettingsFile::State::unreadable) return out;
  const std::string name = path.filename().string();
  if (auto aside = move_aside(path)) {
    // The kept copy first: the bar shows the start of a long note before it scrolls.
    out.note = fmt::format("unreadable settings kept as {} ({}) in {}", aside->filename().string(), file.problem,
                           aside->parent_path().string());
  } else {
    out.note = fmt::format("settings could not be read ({}: {}) nor moved aside ({}); they will not be saved", name,
                           file.problem, aside.error());
    // Saves are held so that no later save writes over the entry that could not be kept aside.
    out.saves = Saves::held;
  }
  return out;
}

}  // namespace

LoadedSettings<ShadeSettings> load_shade_settings() {
  return load_settings(shade_settings_path(), &shade_settings_from_json);
}

LoadedSettings<VoiceSettings> load_voice_settings() {
  return load_settings(voice_settings_path(), &voice_settings_from_json);
}

std::expected<void, std::string> save_shade_settings(const ShadeSettings& settings) {
  // The record is dumped whole and written atomically, and any error text goes back to the caller
  // unchanged.
  return write_json_atomic(shade_settings_path(), dump_json(shade_settings_json(settings)));
}

std::expected<void, std::string> save_voice_settings(const VoiceSettings& settings) {
  return write_json_atomic(voice_settings_path(), dump_json(voice_settings_json(settings)));
}

}  // namespace trovik
