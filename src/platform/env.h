#pragma once
// The environment, read in one place and by one rule: a variable that names a
// folder counts as unset when it is empty. Each call reads afresh. Functions
// that take an EnvLookup can be handed a fake environment in tests.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::platform {

// The variable's value, or none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process's environment; the only reader of it in the program.
[[nodiscard]] std::optional<std::string> process_env(std::string_view name);

// The value when it is set and not empty (kept as it stands, untrimmed).
[[nodiscard]] std::optional<std::string> env_nonempty(std::string_view name, const EnvLookup& env = process_env);

// The user's home folder: HOME when set and not empty, else USERPROFILE when
// set and not empty, else none.
[[nodiscard]] std::optional<std::filesystem::path> home_folder(const EnvLookup& env = process_env);

}  // namespace trovik::platform
