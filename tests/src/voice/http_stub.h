/*
 * StubResponse scripts the answer, and HttpStub serves it from one background thread started in
 * the constructor. That thread accepts connections one at a time, reads each request head, counts
 * it, records its path and writes the scripted response. A pipe is the stop signal: every wait
 * polls it alongside the socket, and the destructor writes to it and joins the thread before
 * closing the descriptors. requests() reads an atomic and paths() copies under the mutex, so the
 * test may check both while the thread runs.
 */
#pragma once
// A one-answer HTTP server on 127.0.0.1 for the download tests: every request
// gets the same scripted response, which may stop part-way through its body
// and hold the connection open until the server is dropped.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trovik::testing {

struct StubResponse {
  int status = 200;
  std::string body;
  bool chunked = false;  // no Content-Length, the body in chunks
  // Body bytes sent before the server stalls; all of them by default.
  std::size_t stall_after = std::string::npos;
};

class HttpStub {
 public:
  // Binding port 0 on loopback lets the kernel choose a free port, which getsockname reads back.
  // The pipe is made before the thread starts because serve polls its read end.
  explicit HttpStub(StubResponse response) : response_(std::move(response)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { serve(); });
  }
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;
  // One byte in the pipe makes every current and later wait_for return false, ending both serve
  // and any stalled answer, so join returns.
  ~HttpStub() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  [[nodiscard]] std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] int requests() const { return requests_.load(); }
  [[nodiscard]] std::vector<std::string> paths() {
    std::lock_guard lock(lock_);
    return paths_;
  }

 private:
  // Waits for the fd or the stop pipe; false once stopped.
  bool wait_for(int fd) const {
    // poll has no timeout and is retried when it fails, for example after an interrupting signal.
    // The result is true only if the stop pipe is not readable, so a stop wins even when fd is
    // ready too.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL makes a closed peer an error instead of SIGPIPE; on an error or a zero-byte
      // send, the rest of the bytes is dropped.
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  void serve() {
    while (wait_for(listener_)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buf[4096];
      // The head is read until the blank line, until the peer closes or until a stop; no request
      // body is read.
      while (request.find("\r\n\r\n") == std::string::npos && wait_for(fd)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      ++requests_;
      {
        std::lock_guard lock(lock_);
        // The path is the text between the first two spaces, so "GET /m.bin HTTP/1.1" gives
        // "/m.bin". An empty request has no space, npos + 1 wraps to 0, and the path is empty.
        const std::size_t start = request.find(' ') + 1;
        paths_.push_back(request.substr(start, request.find(' ', start) - start));
      }
      answer(fd);
      ::close(fd);
    }
  }

  void answer(int fd) {
    const StubResponse& r = response_;
    // Connection: close, together with the close after answer, ends the exchange after one
    // response.
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " Stub\r\nConnection: close\r\n";
    head += r.chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    send_all(fd, head + "\r\n");
    // substr with npos keeps the whole body; with stall_after = 5, only its first 5 bytes go out.
    const std::string sent = r.body.substr(0, r.stall_after);
    if (r.chunked) {
      // Chunks hold at most 10,000 bytes, each with its size in hex, so 25,000 bytes go out as
      // 2710, 2710 and 1388.
      for (std::size_t at = 0; at < sent.size(); at += 10'000) {
        const std::string piece = sent.substr(at, 10'000);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        send_all(fd, size + piece + "\r\n");
      }
    } else {
      send_all(fd, sent);
    }
    // A stalled answer never sends the final zero chunk and stays silent until stop, so the client
    // sees a body that neither completes nor closes.
    if (r.stall_after != std::string::npos) {
      wait_for(stop_[0]);  // hold the connection open, silent, until stopped
      return;
    }
    if (r.chunked) send_all(fd, "0\r\n\r\n");
  }

  StubResponse response_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::mutex lock_;
  std::vector<std::string> paths_;
  std::thread thread_;
};

}  // namespace trovik::testing
