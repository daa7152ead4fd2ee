#include "src/remote/phone_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "src/platform/fd.h"
#include "src/platform/thread.h"
#include "src/remote/net.h"
#include "src/remote/phone_connection.h"
#include "src/remote/waiting_room.h"

namespace trovik {

namespace {

// Connection threads need a few pages of stack each.
constexpr std::size_t kHandlerStack = 256 * 1024;

// After the stop, answers still being written get this long to finish.
constexpr std::chrono::milliseconds kAnswerGrace{2000};

// The accept thread joins the connection threads that have ended this often.
constexpr std::chrono::milliseconds kJoinEvery{1000};

// New connections taken in one go before the waiting ones are looked at again.
constexpr std::size_t kAcceptBurst = 64;

struct Handler {
  std::unique_ptr<platform::SizedThread> thread;
  std::shared_ptr<std::atomic<bool>> done;
};

// Connection threads tell the accept loop when they end.
struct Endings {
  std::mutex mutex;
  std::condition_variable ended;
};

// Starts a connection thread. With none to be had the connection is dropped:
// it gives its place back and closes unanswered.
void start_handler(std::list<Handler>& handlers, const std::shared_ptr<Endings>& endings,
                   PhoneConnection connection) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto shared_connection = std::make_shared<PhoneConnection>(std::move(connection));
  auto thread = platform::SizedThread::start(kHandlerStack, [shared_connection, done, endings] {
    serve_phone_connection(std::move(*shared_connection));
    {
      std::lock_guard lock(endings->mutex);
      done->store(true);
    }
    endings->ended.notify_all();
  });
  if (thread) handlers.push_back({std::move(thread), std::move(done)});
}

void join_finished(std::list<Handler>& handlers) {
  std::erase_if(handlers, [](const Handler& handler) { return handler.done->load(); });
}

// Waits until every connection thread has ended or the grace is over.
void wait_for_answers(const std::list<Handler>& handlers, Endings& endings) {
  std::unique_lock lock(endings.mutex);
  endings.ended.wait_for(lock, kAnswerGrace, [&] {
    return std::all_of(handlers.begin(), handlers.end(), [](const Handler& h) { return h.done->load(); });
  });
}

// Whether bytes have come on the connection and wait to be read.
bool has_spoken(int fd) { return net::received_now(fd) == net::Received::bytes; }

// A connection that has spoken is weighed by what its bytes show: it gets
// one of the 32 places, shared fairly between peer addresses, and a thread
// of its own, or it is closed unanswered. When every place is taken, it
// pushes out the oldest unfinished connection of the address holding the
// most, and a phone's, once it has shown the token, only for another that
// has (ConnectionSlots). One that has not spoken yet, or has ended, is given
// back.
std::optional<Arrival> weigh(Arrival arrival, const std::shared_ptr<PhoneServerShared>& shared,
                             const Sender<PhoneAction>& actions, std::list<Handler>& handlers,
                             const std::shared_ptr<Endings>& endings) {
  const int fd = arrival.socket.get();
  if (!has_spoken(fd)) return arrival;
  const auto token =
      shows_token_already(fd, shared->token) ? ConnectionSlots::Token::shown : ConnectionSlots::Token::not_shown;
  const auto ticket = shared->slots.take(std::move(arrival.peer), fd, token);
  if (!ticket) return std::nullopt;  // closed without an answer
  start_handler(handlers, endings,
                PhoneConnection{std::move(arrival.socket), shared, actions, arrival.deadline,
                                SlotHold(shared->slots, *ticket)});
  return std::nullopt;
}

// The body of the accept thread: until the stop fires, it takes the new
// connections, weighs those that have spoken (`weigh`) and keeps the others
// in the waiting room until they do, or until their time is up. After the
// stop only the listener's closing is waited for (`closed`): the connections
// still waiting are closed, and the thread lets the answers in flight finish
// for a grace, then cuts them.
void accept_phone_connections(net::UniqueFd listener, std::shared_ptr<PhoneServerShared> shared,
                              Sender<PhoneAction> actions, std::size_t room, std::promise<void> closed) {
  std::list<Handler> handlers;
  auto endings = std::make_shared<Endings>();
  WaitingRoom waiting(room);
  std::vector<net::Watch> watched;
  while (true) {
    watched.assign(1, {listener.get(), net::kReadable});
    waiting.watch(watched);
    // Awake at least once a second to join the threads that have ended.
    const auto wake = std::min(net::Clock::now() + kJoinEvery,
                               waiting.next_deadline().value_or(net::Clock::time_point::max()));
    const auto woke = net::wait_any(watched, wake, shared->stop);
    join_finished(handlers);
    if (woke == net::WaitResult::stopped) break;
    // One that is ready with nothing to read has ended before a byte came: it is closed.
    for (Arrival& ready : waiting.take_ready(std::span(watched).subspan(1))) {
      (void)weigh(std::move(ready), shared, actions, handlers, endings);
    }
    waiting.close_expired(net::Clock::now());
    // A failed wait counts as a connection coming: the accept tells why.
    if (woke && !watched[0].ready) continue;
    // Every connection the system has for us now, a burst at most, so that a
    // flood cannot keep the waiting ones unwatched.
    for (std::size_t taken = 0; taken < kAcceptBurst; ++taken) {
      auto socket = net::accept_connection(listener.get());
      if (!socket) {
        // None left: the others went before they were taken.
        if (socket.error().kind == platform::IoErrorKind::timed_out) break;
        // Out of descriptors and the like: wait a little rather than spin.
        (void)net::wait_for(-1, 0, std::chrono::milliseconds(50), shared->stop);
        break;
      }
      const int fd = socket->get();
      Arrival arrival{std::move(*socket), net::peer_network(fd), net::Clock::now() + shared->options.request_deadline};
      // A request that came with its connection is weighed at once.
      if (auto silent = weigh(std::move(arrival), shared, actions, handlers, endings)) waiting.admit(std::move(*silent));
    }
  }
  listener.reset();  // the port is free for a server started next
  closed.set_value();
  waiting = WaitingRoom(0);  // the connections still waiting are closed unanswered
  wait_for_answers(handlers, *endings);
  shared->cut.fire();
  handlers.clear();  // each joins its thread, which the cut has ended
}

}  // namespace

struct PhoneServer::State {
  Receiver<PhoneAction> actions;
  std::string url;
  std::string bound;
  std::uint16_t port = 0;
  std::shared_ptr<PhoneServerShared> shared;
  std::future<void> listener_closed;

  // Returns as soon as the accept thread, woken by the stop, has closed the
  // listener, so that the port is free; it waits on no peer. The thread ends
  // by itself and holds what it uses.
  ~State() {
    shared->stop.fire();
    shared->inbox.set(std::string(kEmptyInbox));
    if (listener_closed.valid()) listener_closed.wait();
  }
};

std::expected<PhoneServer, std::string> PhoneServer::start(std::string_view bind_text, std::string token,
                                                           std::string_view url_host, PhoneServerOptions options) {
  auto listener = net::bind_listener(bind_text);
  if (!listener) return std::unexpected(std::move(listener.error()));

  auto shared = std::make_shared<PhoneServerShared>();
  shared->token = token;
  shared->options = options;
  if (shared->stop.fd() < 0 || shared->cut.fd() < 0) {
    return std::unexpected(std::string("could not make the server's stop signal"));
  }

  auto [tx, rx] = make_channel<PhoneAction>();
  auto state = std::make_unique<State>();
  state->actions = std::move(rx);
  state->port = listener->bound.port();
  state->bound = listener->bound.to_string();
  state->url = fmt::format("http://{}:{}/?t={}", net::phone_url_host(listener->bound, url_host), state->port, token);
  state->shared = shared;
  std::promise<void> closed;
  state->listener_closed = closed.get_future();
  // The room leaves the descriptors the rest needs, as the limit stands now.
  const std::size_t room = waiting_room_capacity(platform::descriptor_limit(), platform::descriptors_open());
  try {
    std::thread(accept_phone_connections, std::move(listener->fd), shared, std::move(tx), room, std::move(closed))
        .detach();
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
std::size_t PhoneServer::live_connections() const { return state_->shared->slots.live(); }

}  // namespace trovik
