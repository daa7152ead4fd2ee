#pragma once
// What a user asks of an agent, wherever the asking came from: the panel's
// buttons and forms, a phone, the relay, voice. Each kind is carried out by
// one command (answer_commands.h, commands.h); `act_on_agent` is the one
// place that maps a kind to its command.

#include <optional>
#include <string>
#include <variant>

#include "src/shade/commands.h"

namespace trovik {

struct AgentAction {
  struct Answer {
    std::string pane, key;
    std::optional<std::string> seen_ask;  // the question the user was shown, when known
  };
  struct Undo {
    std::optional<std::string> pane;  // none: the newest pending answer
  };
  struct Prompt {
    std::string pane, text;
  };
  struct Seen {
    std::string pane;
  };
  struct Stop {
    std::string pane;
  };
  struct Close {
    std::string pane;
  };
  struct Start {
    std::string kind, folder, prompt;
    StartFrom from = StartFrom::bar;
  };

  using Variant = std::variant<Answer, Undo, Prompt, Seen, Stop, Close, Start>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  AgentAction(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose
};

// Carries the action out. False only for a start that was refused (the
// new-agent form then stays open).
bool act_on_agent(ShadeApp& app, const AgentAction& action, double now);

}  // namespace trovik
