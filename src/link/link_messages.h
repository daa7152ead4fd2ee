#pragma once
// What travels between the main thread and the link thread, and the relay's
// WebSocket messages: every frame is one JSON object whose "t" names its
// kind. The desktop sends "state" (a sealed inbox), "ping" and "notify"; the
// relay sends "cmd" (a phone's sealed `RelayCommand`) and "error".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/json.h"
#include "src/base/channel.h"
#include "src/base/wake.h"
#include "src/link/link_pair.h"
#include "src/link/replay_guard.h"

namespace trovik {

// A phone's command once opened and accepted: a JSON object with "type",
// its members and the replay members "sid", "n" and "ts".
using RelayCommand = Json;

// Link thread to main thread.
struct LinkUpdate {
  struct Status {
    // Which status it is, for what the main thread does beyond showing the
    // text: a trouble or a reconnect is also a note on the bar.
    enum class Kind : std::uint8_t { connected, down, reconnecting, trouble };
    Kind kind = Kind::trouble;
    std::string text;
    bool operator==(const Status&) const = default;
  };
  struct Answer {
    RelayCommand command;
    bool operator==(const Answer&) const = default;
  };
  std::variant<Status, Answer> value;
  bool operator==(const LinkUpdate&) const = default;
};

// Main thread to link thread.
struct LinkCommand {
  struct Notify {
    std::string kind;  // "needs" or "done"
    bool operator==(const Notify&) const = default;
  };
  std::variant<Notify> value;
};

// Messages the desktop writes, compact with sorted keys.
[[nodiscard]] std::string ping_message();  // exactly {"t":"ping"}
[[nodiscard]] std::string notify_message(std::string_view kind);

// What one text frame from the relay gives.
struct RelayFrameRead {
  // For the main thread: a status, a command that opened and passed the
  // guard, or nothing for frames that are ignored.
  std::optional<LinkUpdate> update;
  // The relay's own error, as it may be shown: the session keeps it, while
  // nothing else follows, to name it should the relay then close the
  // connection.
  std::optional<std::string> relay_error;
};

// `now` is Unix milliseconds.
[[nodiscard]] RelayFrameRead read_relay_frame(const LinkKey& key, ReplayGuard& guard, std::string_view text,
                                              std::uint64_t now);

// Text from the relay as it may be shown and logged: control characters
// become spaces, runs of white space one, and at most kRelayTextChars
// characters remain.
inline constexpr std::size_t kRelayTextChars = 200;
[[nodiscard]] std::string relay_text(std::string_view text);

// Hands an update to the main thread (dropped when it is gone) and asks the
// window to repaint so that it is taken promptly.
void post_to_ui(const Sender<LinkUpdate>& updates, const WakeUi& wake, LinkUpdate update);

}  // namespace trovik
