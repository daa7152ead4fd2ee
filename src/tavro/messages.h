#pragma once
// The two message types between the main thread and the multiplexer threads:
// requests go to the worker, updates come back from the worker, the event
// subscriber and the agent starters.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/json.h"
#include "core/herd/herd.h"
#include "src/base/channel.h"
#include "src/base/wake.h"

namespace trovik {

struct TavroRequest {
  struct SendKeys {
    std::string pane;
    std::vector<std::string> keys;
    std::string ask;  // the fingerprint the answer was made for; may be empty
  };
  struct Prompt {
    std::string pane;
    std::string text;
  };
  struct ReadScreens {
    std::vector<std::string> panes;
  };
  struct Focus {
    std::string pane;
    std::string label;
  };
  struct Interrupt {
    std::string pane;
  };
  struct ClosePane {
    std::string pane;
  };
  struct StartAgent {
    std::string kind;
    std::string name;
    std::string folder;
    std::optional<std::string> workspace;
    std::optional<std::string> prompt;
  };

  using Variant = std::variant<SendKeys, Prompt, ReadScreens, Focus, Interrupt, ClosePane, StartAgent>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  TavroRequest(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose
};

struct TavroUpdate {
  struct State {
    TavroState state;
  };
  struct Snapshot {
    Json snapshot;
  };
  struct Agents {
    Json agents;
  };
  struct Event {
    Json event;
  };
  struct Screen {
    std::string pane;
    std::string text;
    std::uint64_t revision = 0;
  };
  struct Integrations {
    std::optional<std::vector<std::string>> targets;  // absent when the list could not be read
  };
  struct Notice {
    std::string text;
  };

  using Variant = std::variant<State, Snapshot, Agents, Event, Screen, Integrations, Notice>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  TavroUpdate(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose
};

using TavroRequestSender = Sender<TavroRequest>;
using TavroRequestReceiver = Receiver<TavroRequest>;
using TavroUpdateSender = Sender<TavroUpdate>;
using TavroUpdateReceiver = Receiver<TavroUpdate>;

// Sends one update and wakes the main thread. A gone receiver is ignored; the
// wake happens all the same.
inline void post_update(const TavroUpdateSender& tx, const WakeUi& wake_ui, TavroUpdate update) {
  (void)tx.send(std::move(update));
  if (wake_ui) wake_ui();
}

}  // namespace trovik
