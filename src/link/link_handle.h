#pragma once
// A running relay link: one plain thread keeping a WebSocket session with the
// relay. The main thread hands it the newest inbox and notifications and polls
// its updates. Dropping the handle ends the thread promptly whatever it is
// doing; nothing waits for it.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "src/base/channel.h"
#include "src/base/wake.h"
#include "src/link/link_messages.h"
#include "src/link/link_pair.h"
#include "src/link/link_timings.h"
#include "src/link/replay_guard.h"

namespace trovik {

namespace detail {
struct LinkShared;
}

class LinkHandle {
 public:
  LinkHandle(LinkHandle&& o) noexcept = default;
  LinkHandle& operator=(LinkHandle&& o) noexcept;
  LinkHandle(const LinkHandle&) = delete;
  LinkHandle& operator=(const LinkHandle&) = delete;
  ~LinkHandle();

  // Status texts and opened phone commands; poll with try_recv.
  Receiver<LinkUpdate> updates;
  std::string relay;  // the address as accepted
  LinkPair pair;

  // The newest inbox text for the relay; replaces one the link has not
  // taken yet. An empty text is never sent.
  void publish_state(std::string text) const;
  // Queues a "needs" or "done" notification; false once the link is gone.
  bool notify(std::string kind) const;
  [[nodiscard]] bool commands_open() const;

 private:
  friend std::expected<LinkHandle, std::string> start_link(std::string relay, LinkPair pair, WakeUi wake,
                                                           LinkTimings timings, std::filesystem::path replay_file,
                                                           ReplayHistory history);
  LinkHandle() = default;
  void close();

  Sender<LinkCommand> commands_;
  std::shared_ptr<detail::LinkShared> shared_;
};

// Starts the link thread for an accepted relay address and a pairing. The
// replay guard is read from `replay_file` and written back there before a
// command is carried out (an empty path keeps it in memory); `history` says
// whether a record of an earlier run should be there. Fails only when the
// thread cannot be started.
[[nodiscard]] std::expected<LinkHandle, std::string> start_link(std::string relay, LinkPair pair, WakeUi wake,
                                                                LinkTimings timings = {},
                                                                std::filesystem::path replay_file = {},
                                                                ReplayHistory history = ReplayHistory::fresh);

// How many link threads have not ended yet (for tests and the exit).
[[nodiscard]] std::size_t running_link_threads();

}  // namespace trovik
