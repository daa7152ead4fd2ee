#include "src/remote/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "src/platform/io_error.h"

namespace trovik::net {

namespace {

std::string os_text(int errnum) { return platform::os_error(errnum).text; }

// Splits "host:port" and "[v6]:port"; none when there is no port.
std::optional<std::pair<std::string, std::string>> split_host_port(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::pair{std::string(host), std::string(port)};
}

int millis(std::chrono::milliseconds wait) {
  return static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 1 << 30));
}

// The wait left before `deadline`, rounded up to whole milliseconds.
std::chrono::milliseconds left_until(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

}  // namespace

std::uint16_t SocketAddress::port() const {
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
  if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
  return 0;
}

std::string SocketAddress::to_string() const {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (storage.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(storage);
    ::inet_ntop(AF_INET, &a.sin_addr, text.data(), text.size());
    return fmt::format("{}:{}", text.data(), port());
  }
  if (storage.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(storage);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text.data(), text.size());
    return fmt::format("[{}]:{}", text.data(), port());
  }
  return "?";
}

std::expected<Listener, std::string> bind_listener(std::string_view bind_text) {
  const auto parts = split_host_port(bind_text);
  if (!parts) return std::unexpected(std::string("invalid socket address"));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(parts->first.c_str(), parts->second.c_str(), &hints, &found) != 0 || !found) {
    return std::unexpected(std::string("could not resolve to any addresses"));
  }
  std::string last_error = "could not resolve to any addresses";
  std::optional<Listener> listener;
  for (addrinfo* a = found; a && !listener; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      last_error = os_text(errno);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), 128) != 0) {
      last_error = os_text(errno);
      continue;
    }
    Listener l{std::move(fd), {}};
    l.bound.length = sizeof l.bound.storage;
    if (::getsockname(l.fd.get(), reinterpret_cast<sockaddr*>(&l.bound.storage), &l.bound.length) != 0) {
      last_error = os_text(errno);
      continue;
    }
    listener = std::move(l);
  }
  ::freeaddrinfo(found);
  if (!listener) return std::unexpected(last_error);
  return std::move(*listener);
}

std::string reachable_address() {
  for (const char* probe : {"100.100.100.100", "8.8.8.8"}) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) continue;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) continue;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    ::inet_pton(AF_INET, probe, &to.sin_addr);
    // Connecting a UDP socket only picks the route and the local address.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) continue;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
    const std::uint32_t host = ntohl(local.sin_addr.s_addr);
    if ((host >> 24) == 127 || host == 0) continue;
    std::array<char, INET_ADDRSTRLEN> text{};
    ::inet_ntop(AF_INET, &local.sin_addr, text.data(), text.size());
    return text.data();
  }
  return "127.0.0.1";
}

StopSignal::StopSignal() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_.reset(fds[0]);
    write_.reset(fds[1]);
  }
}

void StopSignal::fire() {
  if (!write_) return;
  const char byte = 1;
  while (::write(write_.get(), &byte, 1) < 0 && errno == EINTR) {
  }
}

bool StopSignal::fired() const {
  if (!read_) return false;
  pollfd p{read_.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

WaitResult wait_for(int fd, short events, std::chrono::milliseconds wait, const StopSignal& stop) {
  const auto deadline = Clock::now() + wait;
  while (true) {
    std::array<pollfd, 2> p{{{fd, events, 0}, {stop.fd(), POLLIN, 0}}};
    const int n = ::poll(p.data(), stop.fd() >= 0 ? 2 : 1, millis(left_until(deadline)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WaitResult::ready;  // let the next call report the error
    if (p[1].revents) return WaitResult::stopped;
    if (p[0].revents) return WaitResult::ready;
    if (Clock::now() >= deadline) return WaitResult::timed_out;
  }
}

std::expected<UniqueFd, std::string> accept_connection(int listener) {
  while (true) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == EINTR) continue;
    return std::unexpected(os_text(errno));
  }
}

std::expected<std::size_t, std::string> recv_until(int fd, std::span<char> into, Clock::time_point deadline,
                                                   std::chrono::milliseconds max_wait, const StopSignal& stop) {
  while (true) {
    const auto left = left_until(deadline);
    if (left.count() == 0) return std::unexpected(std::string("request took too long"));
    switch (wait_for(fd, POLLIN, std::min(left, max_wait), stop)) {
      case WaitResult::stopped: return std::unexpected(std::string("the server stopped"));
      case WaitResult::timed_out: return std::unexpected(std::string("request took too long"));
      case WaitResult::ready: break;
    }
    const ssize_t n = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ECONNRESET) return std::size_t{0};
    return std::unexpected(os_text(errno));
  }
}

std::expected<void, std::string> send_all(int fd, std::span<const std::string_view> pieces, Clock::time_point deadline,
                                          const StopSignal& stop) {
  std::vector<iovec> iov;
  for (std::string_view p : pieces) {
    if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
  }
  std::size_t first = 0;
  while (first < iov.size()) {
    msghdr msg{};
    msg.msg_iov = iov.data() + first;
    msg.msg_iovlen = std::min<std::size_t>(iov.size() - first, IOV_MAX);
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return std::unexpected(os_text(errno));
      const auto left = left_until(deadline);
      if (left.count() == 0 || wait_for(fd, POLLOUT, left, stop) != WaitResult::ready) {
        return std::unexpected(std::string("the answer took too long"));
      }
      continue;
    }
    auto sent = static_cast<std::size_t>(n);
    while (first < iov.size() && sent >= iov[first].iov_len) sent -= iov[first++].iov_len;
    if (first < iov.size()) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + sent;
      iov[first].iov_len -= sent;
    }
  }
  return {};
}

void finish_and_drain(int fd, std::size_t limit, Clock::time_point deadline, const StopSignal& stop) {
  ::shutdown(fd, SHUT_WR);
  std::array<char, 8192> sink;
  std::size_t drained = 0;
  while (drained < limit) {
    const auto left = left_until(deadline);
    if (left.count() == 0 || wait_for(fd, POLLIN, left, stop) != WaitResult::ready) return;
    const ssize_t n = ::recv(fd, sink.data(), std::min(sink.size(), limit - drained), MSG_DONTWAIT);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    drained += static_cast<std::size_t>(n);
  }
}

}  // namespace trovik::net
