/*
 * Wraps the socket calls behind a TCP server. listen_tcp resolves and binds a listener and reports
 * its real address through address_of, and accept_connection takes connections from it. The
 * receive, send and drain calls pair non-blocking socket calls with wait_ready, sharing a Deadline
 * and a StopSignal, so a passed deadline or a fired stop ends a connection's I/O with timed_out or
 * cancelled.
 */
#include "src/platform/tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <iterator>
#include <vector>

namespace trovik::platform {

namespace {

IoError stopped() { return {IoErrorKind::cancelled, "stopped"}; }

bool passed(Deadline deadline) { return std::chrono::steady_clock::now() >= deadline; }

// A failed wait counts as ready: the call that follows reports the error.
WaitResult wait_ready(int fd, short events, Deadline deadline, const StopSignal& stop) {
  return wait_until(fd, events, deadline, &stop).value_or(WaitResult::ready);
}

// Turns a bound sockaddr into host text and a port and marks the wildcard address as `every`; an
// unknown family gives the default "?" address.
SocketAddress address_of(const sockaddr_storage& storage) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (storage.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(storage);
    const std::uint16_t port = ntohs(a.sin_port);
    ::inet_ntop(AF_INET, &a.sin_addr, text.data(), text.size());
    return {text.data(), port, a.sin_addr.s_addr == htonl(INADDR_ANY) ? AddressKind::every : AddressKind::one};
  }
  if (storage.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(storage);
    const std::uint16_t port = ntohs(a.sin6_port);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text.data(), text.size());
    return {fmt::format("[{}]", text.data()), port,
            IN6_IS_ADDR_UNSPECIFIED(&a.sin6_addr) ? AddressKind::every : AddressKind::one};
  }
  return {};
}

}  // namespace

std::expected<TcpListener, IoError> listen_tcp(const std::string& host, const std::string& port) {
  const IoError unresolved{IoErrorKind::not_found, "could not resolve to any addresses"};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV takes `port` only as a decimal number, with no service-name lookup.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return std::unexpected(unresolved);
  IoError last_error = unresolved;
  std::optional<TcpListener> listener;
  // Addresses are tried in resolver order, and the loop stops at the first one that binds and
  // listens; each failure replaces last_error.
  for (addrinfo* a = found; a && !listener; a = a->ai_next) {
    // Non-blocking: an accept finds a connection or fails at once, so that
    // whoever waits for the accepting thread is never held up by one.
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (!fd) {
      last_error = os_error(errno);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), 128) != 0) {
      last_error = os_error(errno);
      continue;
    }
    // Asking the socket for its address gives the port actually chosen when `port` is "0".
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
      last_error = os_error(errno);
      continue;
    }
    listener = TcpListener{std::move(fd), address_of(bound)};
  }
  ::freeaddrinfo(found);
  if (!listener) return std::unexpected(last_error);
  return std::move(*listener);
}

std::optional<std::string> local_ipv4_toward(const std::string& ipv4, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, ipv4.c_str(), &to.sin_addr) != 1) return std::nullopt;
  const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
  std::array<char, INET_ADDRSTRLEN> text{};
  ::inet_ntop(AF_INET, &local.sin_addr, text.data(), text.size());
  return std::string(text.data());
}

std::expected<UniqueFd, IoError> accept_connection(int listener) {
  for (;;) {
    // Interrupted accepts are retried. Any other failure is returned, including EAGAIN when no
    // connection waits on the non-blocking listener.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    if (errno == EINTR) continue;
    return std::unexpected(os_error(errno));
  }
}

std::string peer_network(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (peer.ss_family == AF_INET6) {
    // The address is copied so that the /64 masking below can change it.
    in6_addr address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
      // An IPv4 peer of a dual-stack listener is the same peer as over IPv4.
      if (!::inet_ntop(AF_INET, &address.s6_addr[12], text.data(), text.size())) return {};
      return text.data();
    }
    // One host commands a whole /64: its other addresses are the same peer.
    std::fill(std::begin(address.s6_addr) + 8, std::end(address.s6_addr), std::uint8_t{0});
    if (!::inet_ntop(AF_INET6, &address, text.data(), text.size())) return {};
    return std::string(text.data()) + "/64";
  }
  if (peer.ss_family != AF_INET) return {};
  if (!::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text.data(), text.size())) return {};
  return text.data();
}

std::size_t peek_now(int fd, std::span<char> into) {
  for (;;) {
    const ssize_t n = ::recv(fd, into.data(), into.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    // Any error other than an interruption reports 0, including EAGAIN when nothing has arrived.
    if (errno != EINTR) return 0;
  }
}

Received received_now(int fd) {
  for (;;) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return Received::bytes;
    if (n == 0) return Received::end;
    if (errno == EINTR) continue;
    // Only EAGAIN or EWOULDBLOCK means the connection is open with nothing queued; any other error
    // is treated as the end.
    return errno == EAGAIN || errno == EWOULDBLOCK ? Received::nothing_yet : Received::end;
  }
}

std::expected<std::size_t, IoError> receive_until(int fd, std::span<char> into, Deadline deadline,
                                                  const StopSignal& stop) {
  for (;;) {
    // This is checked first, so a passed deadline fails even when data is already waiting.
    if (passed(deadline)) return std::unexpected(os_error(ETIMEDOUT));
    switch (wait_ready(fd, POLLIN, deadline, stop)) {
      case WaitResult::stopped: return std::unexpected(stopped());
      case WaitResult::timed_out: return std::unexpected(os_error(ETIMEDOUT));
      case WaitResult::ready: break;
    }
    const ssize_t n = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A wait that reported ready can still find nothing to read, and then the loop waits again.
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ECONNRESET) return std::size_t{0};
    return std::unexpected(os_error(errno));
  }
}

std::expected<void, IoError> send_all_until(int fd, std::span<const std::string_view> pieces, Deadline deadline,
                                            const StopSignal& stop) {
  std::vector<iovec> iov;
  for (std::string_view p : pieces) {
    // Empty pieces are left out, so input made only of empty pieces sends nothing and returns at
    // once.
    if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
  }
  std::size_t first = 0;
  while (first < iov.size()) {
    msghdr msg{};
    msg.msg_iov = iov.data() + first;
    // At most IOV_MAX entries go to one sendmsg; the rest follow in later rounds.
    msg.msg_iovlen = std::min<std::size_t>(iov.size() - first, IOV_MAX);
    // MSG_NOSIGNAL: a closed peer gives EPIPE instead of killing the process.
    const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Only a full send buffer leads to a wait, because the send is always tried first.
      if (errno != EAGAIN) return std::unexpected(os_error(errno));
      if (passed(deadline)) return std::unexpected(os_error(ETIMEDOUT));
      switch (wait_ready(fd, POLLOUT, deadline, stop)) {
        case WaitResult::stopped: return std::unexpected(stopped());
        case WaitResult::timed_out: return std::unexpected(os_error(ETIMEDOUT));
        case WaitResult::ready: break;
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

void finish_and_drain(int fd, std::size_t limit, Deadline deadline, const StopSignal& stop) {
  ::shutdown(fd, SHUT_WR);
  std::array<char, 8192> sink;
  std::size_t drained = 0;
  while (drained < limit) {
    // Any wait that is not ready (timed out or stopped) ends the drain; fd stays open for the
    // caller.
    if (passed(deadline) || wait_ready(fd, POLLIN, deadline, stop) != WaitResult::ready) return;
    // Each read asks for no more than the limit still allows, so at most `limit` bytes are taken
    // in all.
    const ssize_t n = ::recv(fd, sink.data(), std::min(sink.size(), limit - drained), MSG_DONTWAIT);
    if (n == 0) return;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    drained += static_cast<std::size_t>(n);
  }
}

}  // namespace trovik::platform
