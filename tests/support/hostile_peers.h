#pragma once
// Peers on the same network that try to keep a phone away from the phone
// server, and a phone that keeps asking all the same: for the tests and the
// load benchmark. Everything goes over real TCP to 127.0.0.1; the peers come
// from other loopback addresses (127.0.0.2, a flood from 127.0.1.1 onward)
// than the phone's 127.0.0.1.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "src/platform/wait.h"

namespace trovik::testing {

// What each connection of a flood sends.
enum class Flood : std::uint8_t {
  unending_requests,  // the start of a request that never ends
  silence,            // nothing at all
};

struct HostileLoad {
  std::uint16_t port = 0;
  std::string from = "127.0.0.2";
  // Connections that send `stalled_request` whole with the smallest receive
  // window and small segments and never read; each is opened anew after
  // `stalled_reopen`. The server can queue only a few tens of kilobytes
  // toward such a peer: a longer answer stays in flight.
  std::size_t stalled_readers = 40;
  std::string stalled_request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::chrono::milliseconds stalled_reopen{10500};
  // Connections that send one byte of a request every `trickle_tick` and are
  // opened anew as soon as the server closes them.
  std::size_t tricklers = 100;
  std::chrono::milliseconds trickle_tick{200};
  // Connections opened `flood_rate` times a second, from each of
  // `flood_addresses` addresses in turn (127.0.1.1, 127.0.1.2, ...), that
  // send what `flood` says and are closed once the server closes them.
  std::size_t flood_addresses = 0;
  std::size_t flood_rate = 1500;
  Flood flood = Flood::unending_requests;
};

// Where the peers run: on a thread of this process, or in a child process,
// whose descriptors and threads are then not the server's, and whose
// open-file limit is raised as far as it goes, whatever a test set for the
// server. The child runs the peers on its one thread.
enum class PeersIn : std::uint8_t { this_process, a_child_process };

// Runs the load until dropped; dropping closes every connection.
class HostilePeers {
 public:
  explicit HostilePeers(HostileLoad load, PeersIn where = PeersIn::this_process);
  ~HostilePeers();
  HostilePeers(const HostilePeers&) = delete;
  HostilePeers& operator=(const HostilePeers&) = delete;

  // Whether the peers run: false when no child could be started.
  [[nodiscard]] bool running() const { return thread_.joinable() || child_ > 0; }
  // Connections opened so far.
  [[nodiscard]] std::size_t opened() const { return opened_ ? opened_->load() : 0; }

 private:
  void run();

  HostileLoad load_;
  platform::StopSignal stop_;
  // Shared with the child, where there is one.
  std::atomic<std::size_t>* opened_ = nullptr;
  std::thread thread_;
  pid_t child_ = -1;
};

struct PhoneAsk {
  bool split = false;     // sent in two pieces
  bool answered = false;  // a whole "200 OK" answer came back
  double seconds = 0;     // from the connect to the end of the answer
  std::size_t bytes = 0;  // of the answer that came back
};

enum class Pieces : std::uint8_t {
  alternate,  // every second request in two halves
  whole,      // every request in one piece
};

struct PhoneLoad {
  std::uint16_t port = 0;
  std::string request;  // sent whole, or in two halves
  std::size_t asks = 10;
  std::chrono::milliseconds interval{200};
  Pieces pieces = Pieces::alternate;
  std::chrono::milliseconds gap{30};  // between the halves of a split request
  // Between the connect and the first byte of the request, as from a browser
  // that opens its connection ahead of the request, or a busy phone.
  std::chrono::milliseconds send_after{0};
  // When not 0, the answer is read at this many bytes a second through a
  // small receive window, as a phone on a slow network reads it: the server
  // is still writing a long answer while it is read.
  std::size_t read_rate = 0;
  std::chrono::milliseconds answer_wait{10000};
};

// Asks from 127.0.0.1 `asks` times, one every `interval`.
[[nodiscard]] std::vector<PhoneAsk> ask_as_a_phone(const PhoneLoad& load);

}  // namespace trovik::testing
