#pragma once
// What the menu reads of the application object each frame, and the voice
// rows, which act on it at once instead of asking through MenuAction: the
// voice switches, the speech-model path, the download and the system voice.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "src/shade/app.h"
#include "src/shade/settings.h"
#include "src/shade/ui/menu_rows.h"

namespace trovik {

// The facts the rows need; the skins folder is read only for the skin section.
[[nodiscard]] MenuFacts menu_facts(const ShadeApp& app, std::optional<MenuSection> open);

// Carries out a voice row's click.
void run_voice_op(ShadeApp& app, VoiceOp op, std::size_t model);

// The model field's text as a new model path: trimmed of white space; none
// when it is empty or names the configured path (compared component by
// component).
[[nodiscard]] std::optional<std::filesystem::path> changed_model_path(const VoiceSettings& voice,
                                                                      std::string_view text);
// The model field lost focus: a changed path is stored and voice.json saved.
void commit_model_path(Configuration& config, std::string_view text);

}  // namespace trovik
