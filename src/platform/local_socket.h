#pragma once
// Local stream sockets: the endpoint through which the multiplexer is reached
// is a Unix domain socket at its socket path. Only a peer run by our own user
// is accepted, and a write to a closed peer never raises SIGPIPE. Reads and
// writes can wait with a deadline on the socket itself, and shutdown() from
// another thread ends any wait at once.

#include "src/platform/fd.h"
#include "src/platform/io_error.h"
#include "src/platform/wait.h"

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

namespace trovik::platform {

// The longest socket path a Unix socket address holds, in bytes.
[[nodiscard]] std::size_t max_socket_path_bytes();

// Refuses a connected socket whose peer's user id (SO_PEERCRED) is not
// `own_uid`, with a permission_denied error that says so, so that it counts
// as a failed connection. Exposed on its own so the refusal can be tested.
[[nodiscard]] std::expected<void, IoError> check_peer_uid(int fd, uid_t own_uid);

// One connected Unix domain stream socket. Move-only; closes on destruction.
class LocalStream {
 public:
  LocalStream() = default;
  explicit LocalStream(UniqueFd fd) : fd_(std::move(fd)) {}

  // Connects to the socket at `path` and checks that its peer runs as our
  // user. Errors: the OS error (ENOENT when nothing is there, ECONNREFUSED
  // when nobody listens, EAGAIN when the listener's queue stayed full for
  // about 2 s), permission_denied for a foreign peer, or invalid_input for a
  // path too long for a socket address.
  [[nodiscard]] static std::expected<LocalStream, IoError> connect(const std::filesystem::path& path);

  // Writes every byte, repeating short and interrupted writes. A closed peer
  // gives the EPIPE error text, never a signal.
  [[nodiscard]] std::expected<void, IoError> write_all(std::string_view bytes);
  // The same, giving up with timed_out when the peer takes nothing more
  // before `deadline`.
  [[nodiscard]] std::expected<void, IoError> write_all_until(std::string_view bytes, Deadline deadline);

  // Reads at most `size` bytes into `buf`; 0 means the stream ended (or the
  // socket was shut down). Interrupted reads are repeated. Blocks until data,
  // end or shutdown.
  [[nodiscard]] std::expected<std::size_t, IoError> read_some(char* buf, std::size_t size);
  // The same, failing with timed_out when nothing came before `deadline`.
  [[nodiscard]] std::expected<std::size_t, IoError> read_some_until(char* buf, std::size_t size, Deadline deadline);

  // Shuts both directions down: a read or wait blocked on this socket (from
  // any thread, on any handle of it) returns at once, and the peer sees the
  // close. Safe to call while another thread uses the socket.
  void shutdown() const;

  // A second handle on the same socket (a duplicated descriptor).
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
