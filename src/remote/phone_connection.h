#pragma once
// One phone connection: read one request, answer it, close. Runs on a thread
// of its own; the server's stop signal cuts a request still arriving, while a
// request already read still gets its answer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "src/base/channel.h"
#include "src/remote/net.h"
#include "src/remote/phone_action.h"
#include "src/remote/phone_api.h"
#include "src/remote/phone_server.h"
#include "src/remote/shared_inbox.h"

namespace trovik {

// Holds one place in the live count until released, or until it is handed
// to a newer connection.
class LiveSlot {
 public:
  explicit LiveSlot(std::atomic<std::size_t>& live) : live_(&live) {}
  LiveSlot(const LiveSlot&) = delete;
  LiveSlot& operator=(const LiveSlot&) = delete;
  ~LiveSlot() { release(); }
  void release() {
    if (live_) live_->fetch_sub(1);
    live_ = nullptr;
  }
  void hand_over() { live_ = nullptr; }

 private:
  std::atomic<std::size_t>* live_;
};

// The connections whose request is still arriving, oldest first. When every
// slot is taken, the oldest of them is cut to make room, so that connections
// that trickle their bytes cannot keep a phone out.
class ArrivingRequests {
 public:
  // Records the connection; `slot` must outlive the call to `done`.
  [[nodiscard]] std::uint64_t add(int fd, LiveSlot& slot);
  // The request is read or the connection ends. False when the connection
  // was cut meanwhile: its slot then belongs to another.
  bool done(std::uint64_t ticket);
  // Shuts the oldest arriving connection down and takes over its slot; false
  // when there is none.
  bool cut_oldest();

 private:
  struct Entry {
    std::uint64_t ticket;
    int fd;
    LiveSlot* slot;
  };
  std::mutex mutex_;
  std::deque<Entry> entries_;
  std::uint64_t next_ = 0;
};

// What every connection thread shares with the accept loop.
struct PhoneServerShared {
  std::string token;
  SharedInbox inbox;
  // Fires when the server is switched off: requests still arriving end.
  net::StopSignal stop;
  // Fires a moment later: answers still being written end too.
  net::StopSignal cut;
  std::atomic<std::size_t> live{0};
  ArrivingRequests arriving;
  std::atomic<std::size_t> draining{0};  // answered connections still being drained
  PhoneServerOptions options;
};

struct PhoneConnection {
  net::UniqueFd socket;
  std::shared_ptr<PhoneServerShared> shared;
  Sender<PhoneAction> actions;
};

// The head of an answer: status, type, length and the headers every answer carries.
[[nodiscard]] std::string response_head(const HttpResponse& response);

// Answers one request and closes the connection. The connection leaves the
// live count once its answer is written, before the peer can see the end of
// it, so that a client that reconnects at once finds its slot free.
void serve_phone_connection(PhoneConnection connection);

}  // namespace trovik
