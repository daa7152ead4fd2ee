#pragma once
// Local stream sockets: the endpoint through which the multiplexer is reached
// is a Unix domain socket at its socket path. Only a peer run by our own user
// is accepted, and a write to a closed peer never raises SIGPIPE.

#include "src/platform/io_error.h"

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

namespace trovik::platform {

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives up ownership without closing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the current descriptor (if any) and owns `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Refuses a connected socket whose peer's user id (SO_PEERCRED) is not
// `own_uid`, with a "{} (os error {})" text of EACCES, so that it counts as a
// failed connection. Exposed on its own so the refusal can be tested.
[[nodiscard]] std::expected<void, IoError> check_peer_uid(int fd, uid_t own_uid);

// One connected Unix domain stream socket. Move-only; closes on destruction.
class LocalStream {
 public:
  LocalStream() = default;
  explicit LocalStream(UniqueFd fd) : fd_(std::move(fd)) {}

  // Connects to the socket at `path` and checks that its peer runs as our
  // user. Errors: the OS error (ENOENT when nothing is there, ECONNREFUSED
  // when nobody listens, EAGAIN when the listener's queue stayed full for
  // about 2 s, EACCES for a foreign peer), or an "other" error for a path too
  // long for a socket address.
  [[nodiscard]] static std::expected<LocalStream, IoError> connect(const std::filesystem::path& path);

  // Writes every byte, repeating short and interrupted writes. A closed peer
  // gives the EPIPE error text, never a signal.
  [[nodiscard]] std::expected<void, IoError> write_all(std::string_view bytes);

  // Reads at most `size` bytes into `buf`; 0 means the stream ended.
  // Interrupted reads are repeated. Blocks until data, end or shutdown.
  [[nodiscard]] std::expected<std::size_t, IoError> read_some(char* buf, std::size_t size);

  // Shuts both directions down: a read blocked on any handle of this socket
  // (see try_clone) returns end of stream, and the peer sees the close.
  void shutdown();

  // A second handle on the same socket (a duplicated descriptor), so that one
  // thread can shut the socket down while another blocks reading it.
  [[nodiscard]] std::expected<LocalStream, IoError> try_clone() const;

  [[nodiscard]] bool valid() const { return fd_.valid(); }
  [[nodiscard]] int fd() const { return fd_.get(); }
  void close() { fd_.reset(); }

 private:
  UniqueFd fd_;
};

// A listening Unix domain stream socket (tests and tools): binds `path`,
// which must not exist yet, with mode 0600.
class LocalListener {
 public:
  [[nodiscard]] static std::expected<LocalListener, IoError> bind(const std::filesystem::path& path);
  // Waits for the next connection. Interrupted waits are repeated.
  [[nodiscard]] std::expected<LocalStream, IoError> accept();
  // Makes a blocked accept return (with an error) and refuses new peers.
  void shutdown();
  [[nodiscard]] int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

}  // namespace trovik::platform
