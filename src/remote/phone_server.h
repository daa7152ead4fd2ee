#pragma once
// The phone server: a small HTTP/1.1 server of our own on one TCP port. One
// accept thread takes the connections; once a connection's first bytes have
// come, it hands it to a thread of its own (at most 32 at a time) that answers
// one request, and until then it watches it (at most 256 at a time, fewer
// where the open-file limit leaves less room: waiting_room.h). The threads
// share with the main thread only the SharedInbox, the live-connection count,
// the stop signal and the sending ends of the PhoneAction channel.
// Dropping the PhoneServer stops it and returns as soon as the listener is
// closed, with the port free: the accept loop ends, connections still waiting
// or reading a request are cut, and a request already read gets its answer
// for at most a grace of two seconds, after which the accept thread cuts it.
// Nobody waits for those threads; they hold what they use.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "src/base/channel.h"
#include "src/remote/phone_action.h"
#include "src/remote/shared_inbox.h"

namespace trovik {

inline constexpr std::uint16_t kPhonePort = 7373;
inline constexpr std::size_t kMaxPhoneConnections = 32;
// Connections whose first bytes have yet to come, where the open-file limit
// allows as many.
inline constexpr std::size_t kMaxWaitingConnections = 256;

struct PhoneServerOptions {
  // The whole request must arrive within this time of the accept.
  std::chrono::milliseconds request_deadline{10000};
  // One receive waits at most this long.
  std::chrono::milliseconds receive_wait{5000};
};

class PhoneServer {
 public:
  // Binds the first address of `bind_text` ("host:port") that takes a
  // listener and starts serving. The phone URL names the address bound, or
  // `url_host` when the listener takes every address.
  [[nodiscard]] static std::expected<PhoneServer, std::string> start(std::string_view bind_text, std::string token,
                                                                     std::string_view url_host,
                                                                     PhoneServerOptions options = {});

  PhoneServer(PhoneServer&&) noexcept;
  PhoneServer& operator=(PhoneServer&&) noexcept;
  ~PhoneServer();

  // What phones asked for, for the main thread to drain.
  [[nodiscard]] Receiver<PhoneAction>& actions();
  // "http://{host}:{port}/?t={token}".
  [[nodiscard]] const std::string& url() const;
  // The address the listener is bound to, as text.
  [[nodiscard]] const std::string& bound() const;
  [[nodiscard]] std::uint16_t port() const;
  [[nodiscard]] SharedInbox& inbox();
  // Connections being served now.
  [[nodiscard]] std::size_t live_connections() const;

 private:
  struct State;
  explicit PhoneServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace trovik
