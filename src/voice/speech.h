#pragma once
// Reading a text aloud through the system's speech synthesizer, in a process
// of its own that nobody waits for. The text is one element of the argument
// list, never part of a shell line.

#include <string>
#include <string_view>
#include <vector>

namespace trovik {

// The commands to try in order, each an argument list.
[[nodiscard]] std::vector<std::vector<std::string>> speech_command(const std::string& text);

// Whether a speech process was started; false when nothing is left to say
// after cleaning or when no synthesizer could be started.
[[nodiscard]] bool speak(std::string_view text);

}  // namespace trovik
