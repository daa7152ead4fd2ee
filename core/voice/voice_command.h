#pragma once
// What a spoken sentence asks for: keys for a blocked agent, a prompt for an
// agent, a note that says why nothing is sent, or nothing at all when no
// word was heard.

#include <string>
#include <string_view>
#include <variant>

namespace trovik {

// The note shown for a Silence.
inline constexpr std::string_view kHeardNothing = "heard nothing";

struct VoiceCommand {
  struct Keys {
    std::string pane;
    std::string keys;  // "1" to "9", "esc" or "enter"
    bool operator==(const Keys&) const = default;
  };
  struct Prompt {
    std::string pane;
    std::string text;
    bool operator==(const Prompt&) const = default;
  };
  struct Note {
    std::string text;
    bool operator==(const Note&) const = default;
  };
  // No word in what was heard (silence, or only noise marks).
  struct Silence {
    bool operator==(const Silence&) const = default;
  };

  std::variant<Keys, Prompt, Note, Silence> value;

  bool operator==(const VoiceCommand&) const = default;
};

}  // namespace trovik
