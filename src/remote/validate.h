#pragma once
// Checks on what phones and the relay send before the main thread acts on it.

#include <cstddef>
#include <string_view>

namespace trovik {

inline constexpr std::size_t kMaxFolderChars = 1024;
inline constexpr std::size_t kMaxPromptChars = 4000;

// Exactly 16 characters, each of 0-9 and a-f (lower case only): a question's
// fingerprint as the inbox shows it.
[[nodiscard]] bool is_hex16(std::string_view text);

// A start request worth passing on: a known kind, a folder that is not blank,
// has at most kMaxFolderChars characters and no control character, and a
// prompt of at most kMaxPromptChars characters.
[[nodiscard]] bool valid_new_agent(std::string_view kind, std::string_view folder, std::string_view prompt);

}  // namespace trovik
