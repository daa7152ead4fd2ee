#pragma once
// What the voice menu's rows do: the voice switches saved to voice.json, the
// speech-model download and the model path typed into its field.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/shade/app.h"
#include "src/shade/settings.h"

namespace trovik {

enum class VoiceOp : std::uint8_t { none, flip_talk, flip_aloud, start_download, cancel_download };

// `model` counts the offered speech models, for start_download.
void run_voice_op(ShadeApp& app, VoiceOp op, std::size_t model);

// The model field's text as a new model path: trimmed of white space; none
// when it is empty or names the configured path (compared component by
// component).
[[nodiscard]] std::optional<std::filesystem::path> changed_model_path(const VoiceSettings& voice,
                                                                      std::string_view text);
// The model field lost focus: a changed path is stored and voice.json saved.
void commit_model_path(Configuration& config, std::string_view text);

}  // namespace trovik
