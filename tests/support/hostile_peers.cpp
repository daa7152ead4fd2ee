#include "tests/support/hostile_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>

namespace trovik::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A request that never ends in time: its last header line grows by a byte a tick.
constexpr std::string_view kTrickleHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

struct Peer {
  int fd = -1;
  Clock::time_point opened;
  std::size_t sent = 0;
};

enum class Window : std::uint8_t {
  usual,
  stingy,  // the smallest receive window and small segments
  narrow,  // a small receive window and the usual segments
};

// A paced reader's receive buffer (the system doubles it). The server can
// queue some 75 KB toward it: a longer answer is still being written while
// it is read.
constexpr int kNarrowWindow = 4096;
// A paced reader reads this often.
constexpr std::chrono::milliseconds kReadTick{20};

// A connection from `from` to 127.0.0.1:`port`; -1 when none could be made.
// A peer gives up a connect after a second: a full backlog drops its first
// attempt, and the peer would rather try anew than wait for the system's
// retry. A phone waits as long as it waits for the answer.
int connect_from(const std::string& from, std::uint16_t port, Window window,
                 std::chrono::milliseconds connect_wait = std::chrono::seconds(1)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (window == Window::stingy) {
    // Set before the connect, so that they hold from the first segment. With
    // loopback's large segments the server would queue megabytes toward even
    // the smallest window; with small ones its send buffer stays small.
    const int smallest = 1;
    const int segment = 536;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
  }
  if (window == Window::narrow) {
    const int segment = 1460;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kNarrowWindow, sizeof kNarrowWindow);
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
  }
  const int one = 1;
  // The port is picked at the connect, knowing the server's end: reopening
  // thousands of times never runs out of ports.
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  const auto wait_us = std::chrono::duration_cast<std::chrono::microseconds>(connect_wait).count();
  const timeval wait{static_cast<time_t>(wait_us / 1000000), static_cast<suseconds_t>(wait_us % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void close_peer(Peer& peer) {
  if (peer.fd >= 0) ::close(peer.fd);
  peer.fd = -1;
}

bool send_now(int fd, std::string_view bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
}

// The flood's `n`th address: 127.0.1.1 onward, in turn.
std::string flood_address(std::size_t n, std::size_t addresses) {
  const std::size_t host = 1 + n % addresses;
  return "127.0." + std::to_string(1 + host / 256) + "." + std::to_string(host % 256);
}

char trickle_byte(std::size_t at) { return at < kTrickleHead.size() ? kTrickleHead[at] : 'a'; }

// Whether a whole "200 OK" answer with a body of its Content-Length came.
bool whole_ok(std::string_view raw) {
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (!raw.starts_with("HTTP/1.1 200 OK\r\n") || head_end == std::string_view::npos) return false;
  const std::string_view head = raw.substr(0, head_end);
  const std::size_t at = head.find("Content-Length: ");
  if (at == std::string_view::npos) return false;
  const std::size_t length = std::stoul(std::string(head.substr(at + 16, head.find("\r\n", at) - at - 16)));
  return raw.size() - head_end - 4 == length;
}

PhoneAsk ask_once(const PhoneLoad& load, bool split) {
  PhoneAsk ask{.split = split};
  const auto started = Clock::now();
  const int fd =
      connect_from("127.0.0.1", load.port, load.read_rate ? Window::narrow : Window::usual, load.answer_wait);
  if (fd < 0) return ask;
  if (load.send_after > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(load.send_after);
  const std::string_view request = load.request;
  const std::size_t half = split ? request.size() / 2 : request.size();
  bool sent = ::send(fd, request.data(), half, MSG_NOSIGNAL) == static_cast<ssize_t>(half);
  if (sent && split) {
    // The phone's own pace: its second piece comes a little later.
    std::this_thread::sleep_for(load.gap);
    const std::string_view rest = request.substr(half);
    sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(rest.size());
  }
  std::string answer;
  const auto deadline = Clock::now() + load.answer_wait;
  char buf[65536];
  // A paced reader takes a share of its rate each tick.
  const std::size_t chunk =
      load.read_rate ? std::clamp<std::size_t>(load.read_rate * kReadTick.count() / 1000, 1, sizeof buf) : sizeof buf;
  auto next_read = Clock::now();
  while (sent) {
    if (load.read_rate) {
      std::this_thread::sleep_until(next_read);
      next_read += kReadTick;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, chunk, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  ask.answered = sent && whole_ok(answer);
  ask.bytes = answer.size();
  ask.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return ask;
}

}  // namespace

HostilePeers::HostilePeers(HostileLoad load, PeersIn where) : load_(std::move(load)) {
  void* shared = ::mmap(nullptr, sizeof(std::atomic<std::size_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                        -1, 0);
  if (shared == MAP_FAILED) return;
  opened_ = new (shared) std::atomic<std::size_t>(0);
  if (where == PeersIn::this_process) {
    thread_ = std::thread([this] { run(); });
    return;
  }
  const pid_t parent = ::getpid();
  child_ = ::fork();
  if (child_ != 0) return;
  // Gone with the test, however it ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  run();
  ::_exit(0);
}

HostilePeers::~HostilePeers() {
  stop_.fire();
  if (thread_.joinable()) thread_.join();
  if (child_ > 0) {
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (opened_) ::munmap(opened_, sizeof(std::atomic<std::size_t>));
}

void HostilePeers::run() {
  std::vector<Peer> stalled(load_.stalled_readers);
  std::vector<Peer> tricklers(load_.tricklers);
  const auto open_stalled = [&](Peer& peer) {
    close_peer(peer);
    peer.fd = connect_from(load_.from, load_.port, Window::stingy);
    peer.opened = Clock::now();
    if (peer.fd >= 0) {
      ++*opened_;
      (void)send_now(peer.fd, load_.stalled_request);
    }
  };
  const auto open_trickler = [&](Peer& peer) {
    close_peer(peer);
    peer.fd = connect_from(load_.from, load_.port, Window::usual);
    peer.sent = 0;
    if (peer.fd >= 0) {
      ++*opened_;
      if (send_now(peer.fd, std::string_view(&kTrickleHead[0], 1))) peer.sent = 1;
    }
  };

  std::vector<Peer> flood;
  std::size_t flooded = 0;
  const auto flood_start = Clock::now();
  const std::chrono::duration<double> flood_gap(1.0 / static_cast<double>(std::max<std::size_t>(load_.flood_rate, 1)));
  // The flood's next connection is due then.
  const auto flood_due = [&] {
    return flood_start + std::chrono::duration_cast<Clock::duration>(flood_gap * static_cast<double>(flooded));
  };
  const auto open_flood = [&] {
    const std::string from = flood_address(flooded++, load_.flood_addresses);
    Peer peer{.fd = connect_from(from, load_.port, Window::usual), .opened = Clock::now()};
    if (peer.fd < 0) return;
    ++*opened_;
    if (load_.flood == Flood::unending_requests) (void)send_now(peer.fd, kTrickleHead);
    flood.push_back(peer);
  };

  auto next_tick = Clock::now() + load_.trickle_tick;
  std::vector<pollfd> polled;
  std::vector<Peer*> owners;
  while (!stop_.fired()) {
    if (load_.flood_addresses > 0) {
      // Behind after a stall: catch up a little at a time, so that the others still get their turn.
      for (int burst = 0; burst < 50 && Clock::now() >= flood_due(); ++burst) open_flood();
    }
    const auto now = Clock::now();
    for (Peer& peer : stalled) {
      if (peer.fd < 0 || now - peer.opened >= load_.stalled_reopen) open_stalled(peer);
    }
    if (now >= next_tick) {
      for (Peer& peer : tricklers) {
        const char byte = trickle_byte(peer.sent);
        if (peer.fd >= 0 && send_now(peer.fd, std::string_view(&byte, 1))) {
          ++peer.sent;
        } else {
          open_trickler(peer);
        }
      }
      next_tick = now + load_.trickle_tick;
    }
    // A trickler the server closed comes back at once; a flood connection
    // the server closed is closed here too.
    polled.assign(1, pollfd{stop_.fd(), POLLIN, 0});
    owners.assign(1, nullptr);
    for (Peer& peer : tricklers) {
      if (peer.fd < 0) continue;
      polled.push_back({peer.fd, POLLIN | POLLRDHUP, 0});
      owners.push_back(&peer);
    }
    const std::size_t first_flood = polled.size();
    for (Peer& peer : flood) polled.push_back({peer.fd, POLLIN | POLLRDHUP, 0});
    auto wake = next_tick;
    if (load_.flood_addresses > 0) wake = std::min(wake, flood_due());
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    if (::poll(polled.data(), polled.size(), static_cast<int>(std::clamp<long>(wait, 0, 1000))) <= 0) continue;
    for (std::size_t i = 1; i < first_flood; ++i) {
      if (polled[i].revents != 0) open_trickler(*owners[i]);
    }
    for (std::size_t i = first_flood; i < polled.size(); ++i) {
      if (polled[i].revents != 0) close_peer(flood[i - first_flood]);
    }
    std::erase_if(flood, [](const Peer& peer) { return peer.fd < 0; });
  }
  for (Peer& peer : stalled) close_peer(peer);
  for (Peer& peer : tricklers) close_peer(peer);
  for (Peer& peer : flood) close_peer(peer);
}

std::vector<PhoneAsk> ask_as_a_phone(const PhoneLoad& load) {
  std::vector<PhoneAsk> asks;
  const auto start = Clock::now();
  for (std::size_t i = 0; i < load.asks; ++i) {
    std::this_thread::sleep_until(start + i * load.interval);
    asks.push_back(ask_once(load, load.pieces == Pieces::alternate && i % 2 == 1));
  }
  return asks;
}

}  // namespace trovik::testing
