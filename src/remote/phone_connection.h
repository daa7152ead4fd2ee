#pragma once
// One phone connection: read one request, answer it, close. Runs on a thread
// of its own; the server's stop signal cuts a request still arriving.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "src/base/channel.h"
#include "src/remote/net.h"
#include "src/remote/phone_action.h"
#include "src/remote/phone_api.h"
#include "src/remote/phone_server.h"
#include "src/remote/shared_inbox.h"

namespace trovik {

// What every connection thread shares with the accept loop.
struct PhoneServerShared {
  std::string token;
  SharedInbox inbox;
  net::StopSignal stop;
  std::atomic<std::size_t> live{0};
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
