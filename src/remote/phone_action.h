#pragma once
// A request from a phone, or from the relay once its command has been read,
// for the main thread to carry out. Plain data; every field is a text.

#include <string>
#include <variant>

namespace trovik {

struct PhoneAction {
  struct Keys {
    std::string pane;
    std::string key;
    std::string ask;
    bool operator==(const Keys&) const = default;
  };
  struct Prompt {
    std::string pane;
    std::string text;
    bool operator==(const Prompt&) const = default;
  };
  struct Seen {
    std::string pane;
    bool operator==(const Seen&) const = default;
  };
  struct Undo {
    std::string pane;
    bool operator==(const Undo&) const = default;
  };
  struct Stop {
    std::string pane;
    bool operator==(const Stop&) const = default;
  };
  struct Close {
    std::string pane;
    bool operator==(const Close&) const = default;
  };
  struct Start {
    std::string kind;
    std::string folder;
    std::string prompt;
    bool operator==(const Start&) const = default;
  };

  std::variant<Keys, Prompt, Seen, Undo, Stop, Close, Start> value;

  bool operator==(const PhoneAction&) const = default;
};

}  // namespace trovik
