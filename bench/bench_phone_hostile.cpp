// The phone server against peers on the same network that try to keep a
// phone out, in two attacks. Hostile: 40 connections from 127.0.0.2 that ask
// for the inbox with the smallest receive window and small segments and never
// read, opened anew every 10.5 s, and 100 from the same address that trickle
// their requests and come back as soon as they are closed. The inbox
// (128 KiB) is longer than the server can queue toward a peer that reads
// nothing, so those answers stay in flight; the page (24 KiB) would not.
// Flood: 64 addresses (127.0.1.1 onward) open 1,500 connections a second,
// each with a request that never ends. A phone on 127.0.0.1 asks for the
// inbox every 0.2 s, every second request in two pieces 30 ms apart; a second
// one asks every second and reads the answer at 200 KB/s through a small
// window, as a phone on a slow network does. Reports, for each kind of
// request, the share answered and the 50th and 99th percentile of the time
// from the connect to the whole answer; afterwards the server's threads and
// descriptors must be back to their resting counts. The same phones without
// the peers give the machine's own figures beside them.
// Late: a phone that connects, then sends its request only 50 ms or 500 ms
// later, alone and against the flood, whose connections send either a request
// that never ends or nothing at all. The flood runs in a child process, so
// that the most threads and descriptors the server held at once, beyond its
// resting counts, are its own.
//   build/bench/bench_phone_hostile              (40 s each)
//   TROVIK_HOSTILE_SECONDS=10 build/bench/bench_phone_hostile --benchmark_filter=Flood

#include <dirent.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/remote/phone_server.h"
#include "tests/support/hostile_peers.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

struct Resting {
  std::size_t threads = count_entries("/proc/self/task");
  std::size_t fds = count_entries("/proc/self/fd");
  bool operator==(const Resting&) const = default;
};

// The server's threads end on their own time after the drop; a few seconds at most.
bool back_to(const Resting& resting) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (Resting{} != resting && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  return Resting{} == resting;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

std::chrono::seconds attack_length() {
  const char* text = std::getenv("TROVIK_HOSTILE_SECONDS");
  const long seconds = text ? std::strtol(text, nullptr, 10) : 40;
  return std::chrono::seconds(seconds > 0 ? seconds : 40);
}

enum class Attack : std::uint8_t { none, hostile, flood };

// The phone's request for the inbox.
const std::string kRequest =
    "GET /api/herd?t=" + std::string(kToken) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";

// A server on 127.0.0.1 with an inbox of `inbox_bytes`; none, and the
// benchmark skipped, when it could not start.
std::optional<trovik::PhoneServer> start_server(benchmark::State& state, std::size_t inbox_bytes) {
  auto server = trovik::PhoneServer::start("127.0.0.1:0", std::string(kToken), "127.0.0.1");
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return std::nullopt;
  }
  server->inbox().set(std::string(inbox_bytes, 'i'));
  return std::move(*server);
}

void count_asks(benchmark::State& state, const std::string& kind, const std::vector<trovik::testing::PhoneAsk>& asks) {
  std::vector<double> ms;
  for (const auto& ask : asks) {
    if (ask.answered) ms.push_back(ask.seconds * 1000);
  }
  state.counters[kind + "asked"] = static_cast<double>(asks.size());
  state.counters[kind + "answered_pct"] =
      asks.empty() ? 0 : 100.0 * static_cast<double>(ms.size()) / static_cast<double>(asks.size());
  state.counters[kind + "p50_ms"] = percentile(ms, 0.50);
  state.counters[kind + "p99_ms"] = percentile(ms, 0.99);
}

void run_phone(benchmark::State& state, Attack attack) {
  const Resting resting;
  const std::chrono::seconds length = attack_length();
  std::vector<trovik::testing::PhoneAsk> asks, slow;
  std::size_t opened = 0;
  for (auto _ : state) {
    auto server = start_server(state, 128 << 10);
    if (!server) return;
    {
      const bool hostile = attack == Attack::hostile;
      trovik::testing::HostilePeers peers({.port = server->port(),
                                           .stalled_readers = hostile ? 40u : 0u,
                                           .stalled_request = kRequest,
                                           .tricklers = hostile ? 100u : 0u,
                                           .flood_addresses = attack == Attack::flood ? 64u : 0u,
                                           .flood_rate = 1500});
      // The phones begin once the peers hold every place.
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (attack != Attack::none && server->live_connections() < trovik::kMaxPhoneConnections &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
      }
      std::thread slow_phone([&] {
        slow = trovik::testing::ask_as_a_phone({.port = server->port(),
                                                .request = kRequest,
                                                .asks = static_cast<std::size_t>(length / 1s),
                                                .interval = 1s,
                                                .pieces = trovik::testing::Pieces::whole,
                                                .read_rate = 200 << 10});
      });
      asks = trovik::testing::ask_as_a_phone(
          {.port = server->port(), .request = kRequest, .asks = static_cast<std::size_t>(length / 200ms)});
      slow_phone.join();
      opened = peers.opened();
    }
  }
  for (const bool split : {false, true}) {
    std::vector<trovik::testing::PhoneAsk> kind;
    std::ranges::copy_if(asks, std::back_inserter(kind), [&](const auto& ask) { return ask.split == split; });
    count_asks(state, split ? "split_" : "whole_", kind);
  }
  count_asks(state, "slow_", slow);
  state.counters["peer_connections"] = static_cast<double>(opened);
  const bool rested = back_to(resting);
  const Resting now;
  state.counters["threads_left"] = static_cast<double>(now.threads) - static_cast<double>(resting.threads);
  state.counters["fds_left"] = static_cast<double>(now.fds) - static_cast<double>(resting.fds);
  if (!rested) state.SkipWithError("threads or descriptors left behind");
}
void BM_PhoneAlone(benchmark::State& state) { run_phone(state, Attack::none); }
void BM_PhoneAgainstHostilePeers(benchmark::State& state) { run_phone(state, Attack::hostile); }
void BM_PhoneAgainstAFlood(benchmark::State& state) { run_phone(state, Attack::flood); }
// The most threads and descriptors of this process at once, beyond `resting`,
// sampled every 10 ms while it lives; its own thread is not counted.
class MostHeld {
 public:
  explicit MostHeld(const Resting& resting)
      : resting_(resting), thread_([this] {
          while (!done_) {
            const Resting now;
            threads_ = std::max(threads_.load(), now.threads - std::min(now.threads, resting_.threads + 1));
            fds_ = std::max(fds_.load(), now.fds - std::min(now.fds, resting_.fds));
            std::this_thread::sleep_for(10ms);
          }
        }) {}
  ~MostHeld() { stop(); }
  MostHeld(const MostHeld&) = delete;
  MostHeld& operator=(const MostHeld&) = delete;
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] std::size_t threads() const { return threads_; }
  [[nodiscard]] std::size_t fds() const { return fds_; }

 private:
  Resting resting_;
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> threads_{0}, fds_{0};
  std::thread thread_;
};

// A phone that sends its request `late` after connecting, against `flood`
// from 64 addresses at 1,500 connections a second, or alone.
void run_late_phone(benchmark::State& state, std::optional<trovik::testing::Flood> flood,
                    std::chrono::milliseconds late) {
  const Resting resting;
  const std::chrono::seconds length = attack_length();
  const std::chrono::milliseconds interval = late + 200ms;
  std::vector<trovik::testing::PhoneAsk> asks;
  std::size_t most_threads = 0, most_fds = 0;
  for (auto _ : state) {
    auto server = start_server(state, 120 << 10);
    if (!server) return;
    std::optional<trovik::testing::HostilePeers> peers;
    if (flood) {
      peers.emplace(trovik::testing::HostileLoad{.port = server->port(),
                                                 .stalled_readers = 0,
                                                 .tricklers = 0,
                                                 .flood_addresses = 64,
                                                 .flood_rate = 1500,
                                                 .flood = *flood},
                    trovik::testing::PeersIn::a_child_process);
      if (!peers->running()) {
        state.SkipWithError("could not start the flood");
        return;
      }
      std::this_thread::sleep_for(2s);  // the flood under way
    }
    MostHeld held(resting);
    asks = trovik::testing::ask_as_a_phone({.port = server->port(),
                                            .request = kRequest,
                                            .asks = static_cast<std::size_t>(length / interval),
                                            .interval = interval,
                                            .pieces = trovik::testing::Pieces::whole,
                                            .send_after = late});
    held.stop();
    most_threads = held.threads();
    most_fds = held.fds();
  }
  count_asks(state, "late_", asks);
  // The phone's one socket aside.
  state.counters["server_threads_most"] = static_cast<double>(most_threads);
  state.counters["server_fds_most"] = static_cast<double>(most_fds > 0 ? most_fds - 1 : 0);
  if (!back_to(resting)) state.SkipWithError("threads or descriptors left behind");
}

void BM_LatePhoneAlone(benchmark::State& state) {
  run_late_phone(state, std::nullopt, std::chrono::milliseconds(state.range(0)));
}
void BM_LatePhoneAgainstUnendingRequests(benchmark::State& state) {
  run_late_phone(state, trovik::testing::Flood::unending_requests, std::chrono::milliseconds(state.range(0)));
}
void BM_LatePhoneAgainstSilence(benchmark::State& state) {
  run_late_phone(state, trovik::testing::Flood::silence, std::chrono::milliseconds(state.range(0)));
}

BENCHMARK(BM_PhoneAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PhoneAgainstHostilePeers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PhoneAgainstAFlood)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LatePhoneAlone)->Arg(50)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LatePhoneAgainstUnendingRequests)
    ->Arg(50)
    ->Arg(500)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_LatePhoneAgainstSilence)->Arg(50)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
