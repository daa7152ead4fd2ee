#pragma once
// What a spoken sentence asks for: keys for a blocked agent, a prompt for an
// agent, or a note that says why nothing is sent.

#include <string>
#include <variant>

namespace trovik {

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

  std::variant<Keys, Prompt, Note> value;

  bool operator==(const VoiceCommand&) const = default;
};

}  // namespace trovik
