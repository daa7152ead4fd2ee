#pragma once
// A small HTTP client for the tests of the phone server: raw bytes over a TCP
// connection to 127.0.0.1 (or another literal loopback address), the whole
// answer read until the server closes.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::testing {

class TestConnection {
 public:
  // From `from` (a loopback address such as "127.0.0.2") when given; with a
  // receive buffer of `receive_buffer` bytes and segments of at most
  // `max_segment` bytes when not 0.
  explicit TestConnection(std::uint16_t port, const char* from = nullptr, int receive_buffer = 0, int max_segment = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (max_segment > 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &max_segment, sizeof max_segment);
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  // To `host`, a literal address of either family ("::1", "127.0.0.1").
  static TestConnection to_address(const std::string& host, std::uint16_t port) {
    TestConnection c;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return c;
    c.fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    c.connected_ = ::connect(c.fd_, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    return c;
  }
  TestConnection(TestConnection&& o) noexcept : fd_(o.fd_), connected_(o.connected_) { o.fd_ = -1; }
  TestConnection(const TestConnection&) = delete;
  ~TestConnection() {
    if (fd_ >= 0) ::close(fd_);
  }

  [[nodiscard]] bool connected() const { return connected_; }
  [[nodiscard]] int fd() const { return fd_; }

  // False when the server has already gone away.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }

  // Whether the server has closed (or reset) the connection; what it sent is read and dropped.
  bool closed_by_peer() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }
  // Waits until something can be read.
  bool wait_readable(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }

  // Everything until the server closes (or resets), or none when `wait` passes first.
  std::optional<std::string> read_all(std::chrono::milliseconds wait = std::chrono::seconds(30)) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    char buf[65536];
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  TestConnection() = default;

  int fd_ = -1;
  bool connected_ = false;
};

// A peer that reads nothing and lets little through: the smallest receive
// window and small segments. With loopback's large segments the server would
// queue megabytes toward it; with small ones, a few tens of kilobytes, so a
// longer answer stays in flight.
inline TestConnection stingy_connection(std::uint16_t port) { return TestConnection(port, nullptr, 1, 536); }

struct TestResponse {
  std::string status;  // "200 OK"
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// Splits an answer; none when it is not an HTTP/1.1 answer with a whole body.
inline std::optional<TestResponse> parse_response(std::string_view raw) {
  const std::size_t end = raw.find("\r\n\r\n");
  if (!raw.starts_with("HTTP/1.1 ") || end == std::string_view::npos) return std::nullopt;
  TestResponse r;
  std::string_view head = raw.substr(0, end);
  std::size_t line_end = head.find("\r\n");
  r.status = std::string(head.substr(9, line_end - 9));
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const std::size_t colon = line.find(':');
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    r.headers[name] = std::string(value);
  }
  r.body = std::string(raw.substr(end + 4));
  if (std::to_string(r.body.size()) != r.headers["content-length"]) return std::nullopt;
  return r;
}

// One request, its whole answer.
inline std::optional<TestResponse> http_exchange(std::uint16_t port, std::string_view request) {
  TestConnection c(port);
  if (!c.connected() || !c.send(request)) return std::nullopt;
  const auto raw = c.read_all();
  if (!raw) return std::nullopt;
  return parse_response(*raw);
}

inline std::string http_get(std::string_view target, std::string_view extra_headers = "") {
  return std::string("GET ") + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(extra_headers) +
         "\r\n";
}

inline std::string http_post(std::string_view target, std::string_view body, std::string_view extra_headers = "") {
  return std::string("POST ") + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         std::string(extra_headers) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

}  // namespace trovik::testing
