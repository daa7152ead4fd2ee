#pragma once
// The folders of the program. Each call reads the environment afresh; a
// variable that names a folder counts as unset when it is empty. Nothing here
// creates a folder.

#include <filesystem>

namespace trovik::platform {

// $XDG_CONFIG_HOME/trovik, else $APPDATA/trovik, else <home>/.config/trovik
// with the home folder of env.h, or the current folder when there is none.
[[nodiscard]] std::filesystem::path config_dir();

// $XDG_DATA_HOME/trovik, else $LOCALAPPDATA/trovik, else $HOME/.local/share/trovik.
[[nodiscard]] std::filesystem::path data_dir();

// Where the developer log lives: $XDG_STATE_HOME/trovik, else the data folder.
[[nodiscard]] std::filesystem::path state_dir();

}  // namespace trovik::platform
