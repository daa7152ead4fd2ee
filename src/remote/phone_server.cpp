#include "src/remote/phone_server.h"

#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>

#include <array>
#include <list>
#include <system_error>
#include <thread>

#include "src/remote/net.h"
#include "src/remote/phone_connection.h"

namespace trovik {

namespace {

// Connection threads get a small stack: they need a few pages, and small
// stacks are reused by the thread library instead of mapped anew each time.
constexpr std::size_t kHandlerStack = 256 * 1024;

struct Handler {
  pthread_t thread;
  std::shared_ptr<std::atomic<bool>> done;
};

struct HandlerStart {
  PhoneConnection connection;
  std::shared_ptr<std::atomic<bool>> done;
};

void* run_handler(void* arg) {
  std::unique_ptr<HandlerStart> start(static_cast<HandlerStart*>(arg));
  serve_phone_connection(std::move(start->connection));
  start->done->store(true);
  return nullptr;
}

// Starts a connection thread; false when none could be had.
bool start_handler(std::list<Handler>& handlers, PhoneConnection connection) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto start = std::make_unique<HandlerStart>(HandlerStart{std::move(connection), done});
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  ::pthread_attr_setstacksize(&attr, kHandlerStack);
  pthread_t thread;
  const int rc = ::pthread_create(&thread, &attr, run_handler, start.get());
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  start.release();
  handlers.push_back({thread, std::move(done)});
  return true;
}

void join_finished(std::list<Handler>& handlers) {
  for (auto it = handlers.begin(); it != handlers.end();) {
    if (it->done->load()) {
      ::pthread_join(it->thread, nullptr);
      it = handlers.erase(it);
    } else {
      ++it;
    }
  }
}

// The body of the accept thread: until the stop fires, each connection gets a
// thread of its own while fewer than 32 are live; the 33rd is closed unanswered.
void accept_phone_connections(net::UniqueFd listener, std::shared_ptr<PhoneServerShared> shared,
                              Sender<PhoneAction> actions) {
  std::list<Handler> handlers;
  while (true) {
    const net::WaitResult woke =
        net::wait_for(listener.get(), POLLIN, std::chrono::milliseconds(1000), shared->stop);
    join_finished(handlers);
    if (woke == net::WaitResult::stopped) break;
    if (woke == net::WaitResult::timed_out) continue;
    auto socket = net::accept_connection(listener.get());
    if (!socket) {
      // Out of descriptors and the like: wait a little rather than spin.
      (void)net::wait_for(-1, 0, std::chrono::milliseconds(50), shared->stop);
      continue;
    }
    if (shared->live.fetch_add(1) >= kMaxPhoneConnections) {
      shared->live.fetch_sub(1);
      continue;  // closed without an answer
    }
    if (!start_handler(handlers, PhoneConnection{std::move(*socket), shared, actions})) {
      shared->live.fetch_sub(1);  // no thread to be had: the connection closes unanswered
    }
  }
  for (Handler& h : handlers) ::pthread_join(h.thread, nullptr);
}

}  // namespace

struct PhoneServer::State {
  Receiver<PhoneAction> actions;
  std::string url;
  std::string bound;
  std::uint16_t port = 0;
  std::shared_ptr<PhoneServerShared> shared;
  std::thread accept_thread;

  ~State() {
    shared->stop.fire();
    shared->inbox.set(std::string(kEmptyInbox));
    if (accept_thread.joinable()) accept_thread.join();
  }
};

std::expected<PhoneServer, std::string> PhoneServer::start(std::string_view bind_text, std::string token,
                                                           std::string_view url_host, PhoneServerOptions options) {
  auto listener = net::bind_listener(bind_text);
  if (!listener) return std::unexpected(std::move(listener.error()));

  auto shared = std::make_shared<PhoneServerShared>();
  shared->token = token;
  shared->options = options;
  if (shared->stop.fd() < 0) return std::unexpected(std::string("could not make the server's stop signal"));

  auto [tx, rx] = make_channel<PhoneAction>();
  auto state = std::make_unique<State>();
  state->actions = std::move(rx);
  state->port = listener->bound.port();
  state->bound = listener->bound.to_string();
  state->url = fmt::format("http://{}:{}/?t={}", url_host, state->port, token);
  state->shared = shared;
  try {
    state->accept_thread = std::thread(accept_phone_connections, std::move(listener->fd), shared, std::move(tx));
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("could not start the server thread: {}", e.what()));
  }
  return PhoneServer(std::move(state));
}

PhoneServer::PhoneServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
PhoneServer::PhoneServer(PhoneServer&&) noexcept = default;
PhoneServer& PhoneServer::operator=(PhoneServer&&) noexcept = default;
PhoneServer::~PhoneServer() = default;

Receiver<PhoneAction>& PhoneServer::actions() { return state_->actions; }
const std::string& PhoneServer::url() const { return state_->url; }
const std::string& PhoneServer::bound() const { return state_->bound; }
std::uint16_t PhoneServer::port() const { return state_->port; }
SharedInbox& PhoneServer::inbox() { return state_->shared->inbox; }
std::size_t PhoneServer::live_connections() const { return state_->shared->live.load(); }

}  // namespace trovik
