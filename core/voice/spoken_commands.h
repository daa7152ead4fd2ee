#pragma once
// Turning what was heard into one command for the herd. The user names an
// agent with "tell " (tell claude to run the tests), before the first comma
// (codex, yes) or as the first words (claude 2); without a name the words go
// to the agent that was at the front when V went down. Pure functions.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/herd/herd.h"
#include "core/voice/voice_command.h"

namespace trovik {

// Which agent a name stands for: none, one, or a note when several answer to
// it equally well.
struct AgentLookup {
  std::variant<std::monostate, std::reference_wrapper<const Agent>, std::string> value;

  [[nodiscard]] bool none() const { return std::holds_alternative<std::monostate>(value); }
  [[nodiscard]] const Agent* agent() const;
  [[nodiscard]] const std::string* note() const;
};

// With `quiet`, only exact matches of name, kind or display name count: a
// sentence that merely begins with a word must not be taken as an address.
enum class Quiet { no, yes };

[[nodiscard]] VoiceCommand interpret_voice(const Herd& herd, const std::optional<std::string>& front,
                                           std::string_view said);

// White space trimmed at the start, then leading ',', '-' and ':', then white
// space again.
[[nodiscard]] std::string_view command_text(std::string_view text);

struct Addressee {
  AgentLookup lookup;
  std::string command;
};
// An agent named by the first one to three words, and the rest as the command.
[[nodiscard]] std::optional<Addressee> split_addressee(const Herd& herd, std::string_view text, Quiet quiet);

[[nodiscard]] AgentLookup agent_by_name(const Herd& herd, std::string_view heard, Quiet quiet);

// 3 equal, 2 a prefix of at least 4 bytes, 1 a near miss; none otherwise.
[[nodiscard]] std::optional<int> name_match(std::string_view heard, std::string_view candidate);

// "1" to "9", "esc" or "enter" for a spoken choice ("option two", "yes", "no").
[[nodiscard]] std::optional<std::string> choice_word(std::string_view text);

// Edit distance over characters (insert, delete, substitute all cost 1).
[[nodiscard]] std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace trovik
