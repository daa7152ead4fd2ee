#include "src/remote/phone_connection.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace trovik {

namespace {

// The answer may take this long to leave; a peer that stops reading is cut.
constexpr std::chrono::milliseconds kWriteWait{10000};
// After the answer, what the peer still sends is read and dropped, this much
// and this long at most, so that closing does not reset the connection.
constexpr std::size_t kDrainBytes = 65536;
constexpr std::chrono::milliseconds kDrainWait{1000};

constexpr std::string_view kPlainPolicy = "default-src 'none'; frame-ancestors 'none'";

class SocketSource final : public ByteSource {
 public:
  SocketSource(int fd, const PhoneServerShared& shared, net::Clock::time_point deadline)
      : fd_(fd), shared_(shared), deadline_(deadline) {}

  std::expected<std::size_t, std::string> recv(std::span<char> into) override {
    return net::recv_until(fd_, into, deadline_, shared_.options.receive_wait, shared_.stop);
  }
  bool expired() const override { return net::Clock::now() > deadline_; }

 private:
  int fd_;
  const PhoneServerShared& shared_;
  net::Clock::time_point deadline_;
};

// Bytes held already: handed out once, then the end of data.
class HeldBytes final : public ByteSource {
 public:
  explicit HeldBytes(std::string_view bytes) : bytes_(bytes) {}

  std::expected<std::size_t, std::string> recv(std::span<char> into) override {
    const std::size_t n = std::min(into.size(), bytes_.size());
    std::copy_n(bytes_.data(), n, into.data());
    bytes_.remove_prefix(n);
    return n;
  }
  bool expired() const override { return false; }

 private:
  std::string_view bytes_;
};

void answer(int fd, const HttpResponse& response, PhoneServerShared& shared, SlotHold& slot) {
  const std::string head = response_head(response);
  const std::array<std::string_view, 2> pieces = {head, response.body ? std::string_view(*response.body) : ""};
  const bool sent = net::send_all(fd, pieces, net::Clock::now() + kWriteWait, shared.cut).has_value();
  if (!slot.release() || !sent) return;  // pushed out, or the peer went away
  // At most as many drains as connections, so that peers that never close
  // cannot pile up threads.
  if (shared.draining.fetch_add(1) < kMaxPhoneConnections) {
    net::finish_and_drain(fd, kDrainBytes, net::Clock::now() + kDrainWait, shared.stop);
  }
  shared.draining.fetch_sub(1);
}

}  // namespace

bool shows_token_already(int fd, std::string_view token) {
  std::array<char, kMaxLineBytes> held;
  HeldBytes source(std::string_view(held.data(), net::peek_now(fd, held)));
  bool shown = false;
  (void)read_request(source, [&](std::string_view offered) { shown = token_matches(token, offered) || shown; });
  return shown;
}

std::string response_head(const HttpResponse& response) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\nConnection: close\r\n"
      "Referrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
      "Content-Security-Policy: {}\r\n\r\n",
      response.status, response.content_type, response.body ? response.body->size() : 0,
      response.csp.empty() ? kPlainPolicy : std::string_view(response.csp));
}

void serve_phone_connection(PhoneConnection connection) {
  const int fd = connection.socket.get();
  PhoneServerShared& shared = *connection.shared;
  SocketSource source(fd, shared, connection.deadline);
  const auto request = read_request(source, [&](std::string_view offered) {
    // Shown the token, the connection keeps its place against those that have not.
    if (token_matches(shared.token, offered)) connection.slot.vouch();
  });
  // Pushed out to make room for another: neither carried out nor answered. A
  // push-out that comes just after this check still lets the action be
  // carried out; only its answer is lost.
  if (!connection.slot.held()) return;
  if (!request) {
    if (request.error() == RequestFailure::too_much) answer(fd, too_much_response(), shared, connection.slot);
    return;
  }
  answer(fd, route_request(*request, shared.token, shared.inbox, connection.actions), shared, connection.slot);
}

}  // namespace trovik
