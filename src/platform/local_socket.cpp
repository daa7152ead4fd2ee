/*
 * Wraps Unix domain stream sockets. connect fills an address, bounds its wait with a send timeout,
 * then checks the peer's user id; bind creates the socket file, narrows its mode and listens. The
 * blocking reads and writes repeat interrupted calls. The deadline variants first try without
 * blocking and, on EAGAIN, wait through wait_until until the socket is ready or the deadline
 * passes, then try again. Every descriptor is made close-on-exec, and every system failure becomes
 * an IoError through os_error.
 */
#include "src/platform/local_socket.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trovik::platform {

namespace {

// A socket address for `path`, or nothing when it does not fit.
bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  const std::string& native = path.native();
  // Zeroing first leaves sun_path NUL-terminated: an accepted path is at least one byte shorter
  // than sun_path, so its last byte stays zero.
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The address is refused before any socket is made, and bad_path then tells an empty path from a
  // long one.
  if (native.empty() || native.size() > max_socket_path_bytes()) return false;
  std::memcpy(addr.sun_path, native.data(), native.size());
  return true;
}

constexpr std::chrono::milliseconds kConnectWait{2000};

void set_send_timeout(int fd, std::chrono::milliseconds wait) {
  timeval tv{};
  // Splits the milliseconds for timeval: 2000 gives 2 s and 0 µs, and 1500 would give 1 s and
  // 500000 µs.
  tv.tv_sec = static_cast<time_t>(wait.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

IoError bad_path(const std::filesystem::path& path) {
  if (path.empty()) return {IoErrorKind::invalid_input, "empty socket path"};
  return {IoErrorKind::invalid_input, fmt::format("socket path too long for a Unix socket ({} bytes, at most {})",
                                                  path.native().size(), max_socket_path_bytes())};
}

// True when the socket is ready for `events` (or hung up: the next call then
// sees why), false when the deadline passed first.
std::expected<bool, IoError> wait_ready(int fd, short events, Deadline deadline) {
  // A failed wait passes its error through, and any result other than ready counts as the deadline
  // having passed.
  auto woke = wait_until(fd, events, deadline);
  if (!woke) return std::unexpected(woke.error());
  return *woke == WaitResult::ready;
}

}  // namespace

// One byte is kept for the terminating NUL: Linux's 108-byte sun_path allows 107.
std::size_t max_socket_path_bytes() { return sizeof(sockaddr_un{}.sun_path) - 1; }

std::expected<void, IoError> check_peer_uid(int fd, uid_t own_uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED reports the credentials the peer had when the connection was made.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::unexpected(os_error(errno));
  if (cred.uid != own_uid) {
    return std::unexpected(IoError{IoErrorKind::permission_denied,
                                   fmt::format("the socket is served by another user (uid {})", cred.uid)});
  }
  return {};
}

std::expected<LocalStream, IoError> LocalStream::connect(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return std::unexpected(bad_path(path));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(os_error(errno));
  // A listener whose queue is full makes connect wait; bound that wait (the
  // way a busy endpoint is waited out for about 2 s) and then report EAGAIN.
  set_send_timeout(fd.get(), kConnectWait);
  int rc;
  do {
    // Retries only on EINTR; any other failure, such as the EAGAIN from the send timeout, is
    // returned.
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return std::unexpected(os_error(errno));
  // A zero timeout means none, so later blocking sends are not cut off after 2 s.
  set_send_timeout(fd.get(), std::chrono::milliseconds(0));
  // A socket at this path run by another user could read what we send and
  // answer in the multiplexer's name: refuse it like an unreachable one.
  if (auto ok = check_peer_uid(fd.get(), ::geteuid()); !ok) return std::unexpected(ok.error());
  return LocalStream(std::move(fd));
}

std::expected<void, IoError> LocalStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a closed peer gives EPIPE instead of killing the process.
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, IoError> LocalStream::write_all_until(std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    // MSG_DONTWAIT keeps this one call from blocking whatever the socket's mode, so only
    // wait_ready waits, and it stops at the deadline.
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(os_error(errno));
    auto ready = wait_ready(fd_.get(), POLLOUT, deadline);
    if (!ready) return std::unexpected(ready.error());
    // ETIMEDOUT is what io_error_kind maps to timed_out.
    if (!*ready) return std::unexpected(os_error(ETIMEDOUT));
  }
  return {};
}

std::expected<std::size_t, IoError> LocalStream::read_some(char* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), buf, size, 0);
    // A return of 0 is passed on as the end of the stream.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return std::unexpected(os_error(errno));
  }
}

std::expected<std::size_t, IoError> LocalStream::read_some_until(char* buf, std::size_t size, Deadline deadline) {
  for (;;) {
    const ssize_t n = ::recv(fd_.get(), buf, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(os_error(errno));
    auto ready = wait_ready(fd_.get(), POLLIN, deadline);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::unexpected(os_error(ETIMEDOUT));
  }
}

void LocalStream::shutdown() const {
  // shutdown acts on the socket itself, so every handle made by try_clone sees it too.
  if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

std::expected<LocalStream, IoError> LocalStream::try_clone() const {
  // The copy takes the lowest free descriptor number; closing either handle leaves the other
  // usable.
  const int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(os_error(errno));
  return LocalStream(UniqueFd(fd));
}

std::expected<LocalListener, IoError> LocalListener::bind(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return std::unexpected(bad_path(path));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(os_error(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return std::unexpected(os_error(errno));
  ::chmod(path.c_str(), 0600);
  // Up to 128 connections can wait in the queue before connect calls start to wait.
  if (::listen(fd.get(), 128) != 0) return std::unexpected(os_error(errno));
  LocalListener listener;
  listener.fd_ = std::move(fd);
  return listener;
}

std::expected<LocalStream, IoError> LocalListener::accept() {
  for (;;) {
    const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return LocalStream(UniqueFd(fd));
    // A peer that gave up before it was accepted is skipped, and the wait goes on.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return std::unexpected(os_error(errno));
  }
}

void LocalListener::shutdown() {
  // Does nothing when no listener was bound.
  if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace trovik::platform
