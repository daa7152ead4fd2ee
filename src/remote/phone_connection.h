#pragma once
// One phone connection: read one request, answer it, close. Runs on a thread
// of its own; the server's stop signal cuts a request still arriving, while a
// request already read still gets its answer. A newcomer may push the
// connection out while it is unfinished; once it has shown the token in its
// request line or an X-Token header, only one that has shown it too
// (ConnectionSlots).

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "src/base/channel.h"
#include "src/remote/connection_slots.h"
#include "src/remote/net.h"
#include "src/remote/phone_action.h"
#include "src/remote/phone_api.h"
#include "src/remote/phone_server.h"
#include "src/remote/shared_inbox.h"

namespace trovik {

// Whether the bytes a new connection has already received show the token (in
// the request line or an X-Token header). They are left in place for its
// thread to read; nothing waits.
[[nodiscard]] bool shows_token_already(int fd, std::string_view token);

// What every connection thread shares with the accept loop.
struct PhoneServerShared {
  std::string token;
  SharedInbox inbox;
  // Fires when the server is switched off: requests still arriving end.
  net::StopSignal stop;
  // Fires a moment later: answers still being written end too.
  net::StopSignal cut;
  // The live connections, at most 32, shared fairly between peer addresses.
  ConnectionSlots slots{kMaxPhoneConnections, [this](int fd) { return shows_token_already(fd, token); }};
  std::atomic<std::size_t> draining{0};  // answered connections still being drained
  PhoneServerOptions options;
};

struct PhoneConnection {
  net::UniqueFd socket;
  std::shared_ptr<PhoneServerShared> shared;
  Sender<PhoneAction> actions;
  // The whole request must be in by then, counted from the accept.
  net::Clock::time_point deadline;
  // Declared last: the place is given back before the socket closes.
  SlotHold slot;
};

// The head of an answer: status, type, length and the headers every answer carries.
[[nodiscard]] std::string response_head(const HttpResponse& response);

// Answers one request and closes the connection. The connection leaves the
// live count once its answer is written, before the peer can see the end of
// it, so that a client that reconnects at once finds its slot free.
void serve_phone_connection(PhoneConnection connection);

}  // namespace trovik
