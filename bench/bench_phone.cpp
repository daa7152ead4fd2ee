// Load on the phone server: 32 clients on 127.0.0.1 each GET /api/herd, one
// request per connection, for 10 s against a 50-agent inbox. Reports the
// requests per second and the errors; afterwards the server's threads and
// descriptors must be back to their idle counts.
//   build-*/bench/bench_phone [--benchmark_min_time=...]

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/herd/herd.h"
#include "src/remote/inbox_state.h"
#include "src/remote/phone_server.h"

namespace {

using namespace std::chrono_literals;
using trovik::Agent;
using trovik::AgentStatus;

// The token the server is started with; every request presents it in its X-Token header.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

std::string fifty_agent_inbox() {
  trovik::Herd herd;
  herd.state = trovik::TavroState::up("1.0");
  // Five statuses in turn, working twice, so the 50 agents are 20 working and 10 of each other
  // kind.
  constexpr AgentStatus kStatuses[] = {AgentStatus::blocked, AgentStatus::working, AgentStatus::idle,
                                       AgentStatus::done, AgentStatus::working};
  for (int i = 0; i < 50; ++i) {
    Agent a;
    // Ten panes per workspace, numbered from 1: i = 23 gives "w3:p4".
    a.pane_id = "w" + std::to_string(i / 10 + 1) + ":p" + std::to_string(i % 10 + 1);
    a.name = "agent-" + std::to_string(i + 1);
    a.cwd = "/home/me/project-" + std::to_string(i / 10 + 1);
    a.status = kStatuses[i % 5];
    a.summary = "working on part " + std::to_string(i);
    for (int l = 0; l < 30; ++l) a.screen.push_back("line " + std::to_string(l) + std::string(60, '.'));
    // Every agent's 33-line screen ends in the same yes-or-no prompt.
    a.screen.push_back("Do you want to proceed?");
    a.screen.push_back("❯ 1. Yes");
    a.screen.push_back("  2. No");
    std::vector<trovik::Turn> turns;
    for (int t = 0; t < 30; ++t) {
      // t % 3 == 0 makes turns 0, 3, ..., 27 the user's: 10 user turns and 20 assistant turns of
      // 400 bytes each.
      turns.push_back({std::string(400, static_cast<char>('a' + t % 26)),
                       t % 3 == 0 ? trovik::TurnRole::user : trovik::TurnRole::assistant});
    }
    a.turns = trovik::make_turn_list(std::move(turns));
    herd.agents.push_back(std::move(a));
  }
  const std::optional<trovik::InboxNote> note;
  const trovik::Json theme = trovik::Json::object();
  const std::vector<std::string> folders{"/home/me"}, kinds{"claude"};
  return trovik::dump_json(trovik::inbox_state_json(
      {.herd = herd, .pending = {}, .note = note, .theme = theme, .folders = folders, .kinds = kinds, .now = 100}));
}

// The count includes "." and "..", so it is only compared with other counts, never read as a
// number of threads or descriptors. A directory that cannot be opened counts 0.
std::size_t count_entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

// One request on a new connection; true when a whole 200 answer came back.
bool get_herd(std::uint16_t port, const std::string& request, std::size_t expected_body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // ok holds only when the connect succeeds and one send takes the whole request. MSG_NOSIGNAL
  // turns a closed peer into an error return instead of a SIGPIPE.
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  std::string answer;
  char buf[65536];
  // This reads until the server closes the connection or recv fails; the close is the only end of
  // the answer it knows.
  while (ok) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t head = answer.find("\r\n\r\n");
  // The body after the blank line must be exactly expected_body bytes. A truncated or padded
  // answer counts as a failure even with a 200 status.
  return ok && answer.starts_with("HTTP/1.1 200 OK") && head != std::string::npos &&
         answer.size() - head - 4 == expected_body;
}

void BM_PhoneHerdLoad(benchmark::State& state) {
  const std::string inbox = fifty_agent_inbox();
  // These counts are taken before the server starts; the end of the run compares against them.
  const std::size_t threads_idle = count_entries("/proc/self/task");
  const std::size_t fds_idle = count_entries("/proc/self/fd");
  // Atomic, because every client thread adds to them at once.
  std::atomic<std::uint64_t> served{0}, failed{0};
  double seconds = 0;
  for (auto _ : state) {
    // Port 0 lets the system choose; clients read the chosen port back through port().
    auto server = trovik::PhoneServer::start("127.0.0.1:0", std::string(kToken), "127.0.0.1");
    if (!server) {
      state.SkipWithError(server.error().c_str());
      return;
    }
    server->inbox().set(inbox);
    const std::string request = "GET /api/herd HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Token: " + std::string(kToken) + "\r\n\r\n";
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + 10s;
    std::vector<std::thread> clients;
    // kMaxPhoneConnections client threads, each opening a new connection per request until the
    // shared deadline.
    for (std::size_t c = 0; c < trovik::kMaxPhoneConnections; ++c) {
      clients.emplace_back([&] {
        while (std::chrono::steady_clock::now() < until) {
          (get_herd(server->port(), request, inbox.size()) ? served : failed).fetch_add(1);
        }
      });
    }
    for (std::thread& t : clients) t.join();
    // Measured to the last join, so requests still running past the deadline count in the time
    // that requests_per_s divides by.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The server's threads end on their own time after the drop.
  const auto until = std::chrono::steady_clock::now() + 20s;
  // This polls every 10 ms, for up to 20 s, until both counts return to their idle values. The
  // check at the end decides whether they did.
  while ((count_entries("/proc/self/task") != threads_idle || count_entries("/proc/self/fd") != fds_idle) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  state.counters["requests_per_s"] = static_cast<double>(served) / seconds;
  state.counters["errors"] = static_cast<double>(failed);
  state.counters["inbox_bytes"] = static_cast<double>(inbox.size());
  state.counters["threads_left"] = static_cast<double>(count_entries("/proc/self/task")) - static_cast<double>(threads_idle);
  state.counters["fds_left"] = static_cast<double>(count_entries("/proc/self/fd")) - static_cast<double>(fds_idle);
  // The counters are still set above; these calls only mark the run as an error.
  if (failed > 0) state.SkipWithError("some requests failed");
  if (count_entries("/proc/self/task") != threads_idle || count_entries("/proc/self/fd") != fds_idle) {
    state.SkipWithError("threads or descriptors left behind");
  }
}
// One iteration already runs 10 s. Real time is reported because the client threads, not the main
// thread, do the work.
BENCHMARK(BM_PhoneHerdLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
