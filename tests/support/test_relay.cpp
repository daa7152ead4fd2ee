/*
 * Runs a WebSocket server on one I/O thread that drives an io_context. accept_loop takes each TCP
 * connection and, per the accept setting, closes it, parks it, or spawns serve, which does the
 * TLS, HTTP and WebSocket handshakes and then reads frames. Settings and records sit in Impl under
 * one mutex; record bumps a version and notifies, which is how wait_until knows to check again.
 * Public sends, floods and drops are posted to the I/O thread through on_io and act on the newest
 * handshaken session, whose SessionImpl writes one frame at a time. The destructor posts a
 * shutdown that closes everything and drops the work guard, so run returns and the thread can be
 * joined.
 */
#include "tests/support/test_relay.h"

#include <utility>  // before Asio (GCC 12)

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/base/base64.h"
#include "core/base/json.h"

namespace trovik::testing {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using asio::ip::tcp;
using boost::system::error_code;

constexpr auto kAwait = asio::use_awaitable;
// Compared byte for byte with each received text frame, so a ping with other spacing or field
// order gets no pong.
constexpr std::string_view kPing = R"({"t":"ping"})";
constexpr std::string_view kPong = R"({"t":"pong"})";

}  // namespace

// Fields from mutex to last_sent are shared with test threads and read or written only under
// mutex; the ones below are touched only on the I/O thread.
struct TestRelay::Impl {
  struct Session {
    virtual ~Session() = default;
    virtual void enqueue(std::string data, bool text) = 0;
    // Writes the text whenever nothing else waits, calling `written` after each.
    virtual void flood(std::string text, std::function<void()> written) = 0;
    // Ends the connection once everything queued is written.
    virtual void close_after_writes(RelayClose how) = 0;
    virtual void close() = 0;
    // Zero means not yet handshaken. Ids come from ++served in the same order entries are pushed
    // to connections, so id n is connections[n - 1].
    std::size_t id = 0;  // set once the WebSocket handshake is done
  };

  template <class Stream>
  struct SessionImpl;

  asio::io_context io;
  // Reset by the destructor so io.run can return once the remaining work is cancelled.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed_cv;
  // Bumped by every record; wait_until compares it to tell that something changed.
  std::uint64_t version = 0;
  RelayAccept accept_how = RelayAccept::serve;
  bool answer_pings = true;
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds handshake_delay{0};
  bool reading = true;
  std::size_t flooded = 0;
  std::vector<RelayConnection> connections;
  std::vector<RelayReceived> received;
  std::vector<RelayClock::time_point> accepts;
  std::string last_sent;

  // The I/O thread's own.
  std::vector<std::shared_ptr<Session>> sessions;
  // The shared_ptr keeps each stalled socket open until the destructor closes it.
  std::vector<std::shared_ptr<tcp::socket>> stalled;
  // Pending delay timers, kept so the destructor can cancel them; each removes itself when it
  // fires or is cancelled.
  std::vector<std::shared_ptr<asio::steady_timer>> timers;
  // Sessions that may not read wait on this; it is cancelled to let them go on.
  asio::steady_timer reading_gate{io, asio::steady_timer::time_point::max()};
  std::size_t served = 0;

  template <class F>
  void record(F&& f) {
    {
      std::lock_guard lock(mutex);
      f();
      ++version;
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    changed_cv.notify_all();
  }

  // On the I/O thread: send after the set delay, and end the connection
  // after it when told how.
  void send_later(const std::shared_ptr<Session>& s, std::string data, bool text,
                  std::optional<RelayClose> then = std::nullopt) {
    std::chrono::milliseconds d;
    {
      std::lock_guard lock(mutex);
      // Read once, so a later set_delay affects only frames sent after this call.
      d = delay;
    }
    const auto deliver = [s, text, then](std::string data) {
      s->enqueue(std::move(data), text);
      // Queued after the frame, so write_next ends the connection only once that frame is written.
      if (then) s->close_after_writes(*then);
    };
    // With no delay the frame is queued right here, in call order.
    if (d.count() == 0) return deliver(std::move(data));
    auto timer = std::make_shared<asio::steady_timer>(io, d);
    timers.push_back(timer);
    timer->async_wait([this, timer, deliver, data = std::move(data)](error_code ec) mutable {
      std::erase(timers, timer);
      // A cancelled timer (the destructor) delivers nothing.
      if (!ec) deliver(std::move(data));
    });
  }

  // The newest session past its handshake.
  std::shared_ptr<Session> newest() const {
    // Sessions are pushed before their handshake, so the newest one may still have id 0 and is
    // skipped.
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
      if ((*it)->id != 0) return *it;
    return nullptr;
  }

  // Runs `f` on the I/O thread and gives its answer.
  bool on_io(std::function<bool()> f) {
    // Shared because the posted task can outlive this call; after the ten-second timeout the
    // answer is false, though f may still run later.
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    asio::post(io, [f = std::move(f), done] { done->set_value(f()); });
    return answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready && answer.get();
  }

  // On the I/O thread: waits `d`, cut short when the relay goes away.
  asio::awaitable<void> pause(std::chrono::milliseconds d) {
    if (d.count() == 0) co_return;
    auto timer = std::make_shared<asio::steady_timer>(io, d);
    timers.push_back(timer);
    error_code ec;
    // The error is ignored: a cancel just ends the pause early, and callers check closed
    // afterwards.
    co_await timer->async_wait(asio::redirect_error(kAwait, ec));
    std::erase(timers, timer);
  }

  template <class T>
  T setting(T Impl::*member) {
    std::lock_guard lock(mutex);
    return this->*member;
  }

  asio::awaitable<void> accept_loop();
  template <class Stream>
  asio::awaitable<void> serve(std::shared_ptr<SessionImpl<Stream>> s);
  template <class Stream>
  asio::awaitable<void> handshake_and_read(std::shared_ptr<SessionImpl<Stream>> s);
};

// Beast allows one write at a time, so queued frames, floods and the ending all go through
// write_next, and writing stays true while an async_write or async_close is in flight.
template <class Stream>
struct TestRelay::Impl::SessionImpl : Session, std::enable_shared_from_this<SessionImpl<Stream>> {
  template <class... Args>
  explicit SessionImpl(Args&&... args) : ws(std::forward<Args>(args)...) {}

  void enqueue(std::string data, bool text) override {
    out.emplace_back(std::move(data), text);
    if (!writing) write_next();
  }
  void flood(std::string text, std::function<void()> written) override {
    flood_text = std::move(text);
    flood_written = std::move(written);
    if (!writing) write_next();
  }
  void close_after_writes(RelayClose how) override {
    ending = how;
    if (!writing) write_next();
  }
  void write_next() {
    // The ending is taken only once the queue is empty, so queued frames go out before the close;
    // a closed session skips it.
    if (out.empty() && ending && !closed) return end();
    // Queued frames take priority, so frames sent during a flood go out between flood frames.
    const bool flooding = out.empty() && flood_written;
    if ((out.empty() && !flooding) || closed) {
      writing = false;
      return;
    }
    writing = true;
    ws.text(flooding || out.front().second);
    // The reference stays valid: the front entry is popped only after its write completes, and
    // deque growth at the back keeps it in place.
    const std::string& data = flooding ? flood_text : out.front().first;
    // self keeps the session alive until the write completes.
    ws.async_write(asio::buffer(data), [self = this->shared_from_this(), flooding](error_code ec, std::size_t) {
      if (flooding) {
        if (!ec) self->flood_written();
      } else {
        self->out.pop_front();
      }
      // A failed write closes the socket and stops the chain, which is what ends a flood.
      if (ec) {
        self->close();
        self->writing = false;
        return;
      }
      self->write_next();
    });
  }
  void close() override {
    closed = true;
    beast::get_lowest_layer(ws).close();
  }
  // Ends the connection as it was told to, its writes done.
  void end() {
    const RelayClose how = *ending;
    // Reset first so write_next cannot start a second ending.
    ending.reset();
    if (how == RelayClose::cut) {
      writing = false;
      return close();
    }
    writing = true;
    // The close handshake's error is ignored; the socket is closed either way.
    ws.async_close(websocket::close_code::normal, [self = this->shared_from_this()](error_code) {
      self->writing = false;
      self->close();
    });
  }

  websocket::stream<Stream> ws;
  std::deque<std::pair<std::string, bool>> out;
  std::string flood_text;
  std::function<void()> flood_written;  // set while flooding
  bool writing = false;
  bool closed = false;
  std::optional<RelayClose> ending;  // set once the connection is to end after its writes
};

asio::awaitable<void> TestRelay::Impl::accept_loop() {
  for (;;) {
    error_code ec;
    // Fails once the destructor closes the acceptor, which ends the loop.
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(kAwait, ec));
    if (ec) co_return;
    RelayAccept how;
    // Every accept is counted, even refused or stalled ones, under the same lock that reads the
    // accept setting.
    record([&] {
      accepts.push_back(RelayClock::now());
      how = accept_how;
    });
    if (how == RelayAccept::refuse) {
      socket.close(ec);
    } else if (how == RelayAccept::stall) {
      stalled.push_back(std::make_shared<tcp::socket>(std::move(socket)));
    } else if (tls) {
      using Tls = beast::ssl_stream<beast::tcp_stream>;
      asio::co_spawn(io, serve(std::make_shared<SessionImpl<Tls>>(std::move(socket), *tls)), asio::detached);
    } else {
      asio::co_spawn(io, serve(std::make_shared<SessionImpl<beast::tcp_stream>>(std::move(socket))), asio::detached);
    }
  }
}

template <class Stream>
asio::awaitable<void> TestRelay::Impl::serve(std::shared_ptr<SessionImpl<Stream>> s) {
  // Registered before the handshake so drop or the destructor can close it mid-handshake; whatever
  // ends handshake_and_read, it is closed and marked not open.
  sessions.push_back(s);
  co_await handshake_and_read(s);
  s->close();
  std::erase(sessions, s);
  if (s->id != 0) record([&] { connections[s->id - 1].open = false; });
}

template <class Stream>
asio::awaitable<void> TestRelay::Impl::handshake_and_read(std::shared_ptr<SessionImpl<Stream>> s) {
  error_code ec;
  // Compiled only for the TLS stream type.
  if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
    co_await s->ws.next_layer().async_handshake(asio::ssl::stream_base::server, asio::redirect_error(kAwait, ec));
    if (ec) co_return;
  }
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  co_await http::async_read(s->ws.next_layer(), buffer, request, asio::redirect_error(kAwait, ec));
  // A request that is not an upgrade gets no answer: the session just closes.
  if (ec || !websocket::is_upgrade(request)) co_return;
  co_await pause(setting(&Impl::handshake_delay));
  // A drop or the destructor during the pause ends the session before it is accepted.
  if (s->closed) co_return;
  co_await s->ws.async_accept(request, asio::redirect_error(kAwait, ec));
  if (ec) co_return;
  s->id = ++served;
  record([&] { connections.push_back({s->id, std::string(request.target()), true}); });
  // 64 << 20 is 67108864 bytes; a larger message fails the read and ends the session.
  s->ws.read_message_max(std::size_t{64} << 20);
  for (;;) {
    // Checked before each read, so a read already pending when reading is turned off still takes
    // one more frame; closed lets drop end a held session.
    while (!setting(&Impl::reading) && !s->closed) {
      co_await reading_gate.async_wait(asio::redirect_error(kAwait, ec));
    }
    beast::flat_buffer frame;
    co_await s->ws.async_read(frame, asio::redirect_error(kAwait, ec));
    if (ec) break;
    RelayReceived got{s->id, beast::buffers_to_string(frame.data()), s->ws.got_text(), RelayClock::now()};
    bool pong = false;
    record([&] {
      // answer_pings is read under the same lock as the frame is recorded.
      pong = got.text && got.data == kPing && answer_pings;
      received.push_back(got);
    });
    // Sent through send_later, so set_delay applies to pongs too.
    if (pong) send_later(s, std::string(kPong), true);
  }
}

TestRelay::TestRelay(std::optional<RelayTls> tls) : impl_(std::make_unique<Impl>()) {
  if (tls) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain(asio::buffer(tls->chain_pem));
    impl_->tls->use_private_key(asio::buffer(tls->key_pem), asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free port; port() reads it back.
  const tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(local.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(local);
  impl_->acceptor.listen();
  // The TLS context and the work guard are set up before the I/O thread starts, since that thread
  // reads them.
  impl_->work.emplace(impl_->io.get_executor());
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

TestRelay::~TestRelay() {
  // Runs on the I/O thread because those objects are its own; closed sockets fail their pending
  // operations, letting every coroutine unwind.
  asio::post(impl_->io, [impl = impl_.get()] {
    error_code ec;
    impl->acceptor.close(ec);
    for (auto& s : impl->sessions) s->close();
    for (auto& socket : impl->stalled) socket->close(ec);
    impl->stalled.clear();
    for (auto& t : impl->timers) t->cancel();
    impl->reading_gate.cancel();
    impl->work.reset();
  });
  impl_->thread.join();
}

std::uint16_t TestRelay::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string TestRelay::address() const {
  return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port());
}

void TestRelay::set_accept(RelayAccept how) {
  impl_->record([&] { impl_->accept_how = how; });
}
void TestRelay::set_answer_pings(bool answer) {
  impl_->record([&] { impl_->answer_pings = answer; });
}
void TestRelay::set_delay(std::chrono::milliseconds d) {
  impl_->record([&] { impl_->delay = d; });
}
void TestRelay::set_handshake_delay(std::chrono::milliseconds d) {
  impl_->record([&] { impl_->handshake_delay = d; });
}
void TestRelay::set_reading(bool read) {
  impl_->record([&] { impl_->reading = read; });
  // Turning reading off needs nothing more, since readers check the setting before each read.
  if (read) asio::post(impl_->io, [impl = impl_.get()] { impl->reading_gate.cancel(); });
}

namespace {

// A client may see its handshake done a moment before the relay does.
bool wait_for_open(const TestRelay& relay) {
  return relay.wait_until(
      [](const TestRelay& r) {
        for (const auto& c : r.connections())
          if (c.open) return true;
        return false;
      },
      std::chrono::seconds(10));
}

}  // namespace

bool TestRelay::send_text(std::string text, std::optional<RelayClose> then) {
  // Recorded before the open check, so replay_last repeats this text even when this send found no
  // connection.
  impl_->record([&] { impl_->last_sent = text; });
  if (!wait_for_open(*this)) return false;
  // False when no handshaken session exists or the I/O thread does not answer within ten seconds.
  return impl_->on_io([impl = impl_.get(), text = std::move(text), then] {
    auto s = impl->newest();
    if (s) impl->send_later(s, text, true, then);
    return s != nullptr;
  });
}

bool TestRelay::send(std::string text) { return send_text(std::move(text), std::nullopt); }

bool TestRelay::send_and_close(std::string text, RelayClose how) { return send_text(std::move(text), how); }

bool TestRelay::send_binary(std::string bytes) {
  if (!wait_for_open(*this)) return false;
  return impl_->on_io([impl = impl_.get(), bytes = std::move(bytes)] {
    auto s = impl->newest();
    if (s) impl->send_later(s, bytes, false);
    return s != nullptr;
  });
}

bool TestRelay::replay_last() {
  std::string last;
  {
    std::lock_guard lock(impl_->mutex);
    last = impl_->last_sent;
  }
  // Nothing sent yet leaves last_sent empty, giving false; the replay never closes the connection,
  // even after send_and_close.
  return !last.empty() && send(std::move(last));
}

bool TestRelay::flood(std::string text) {
  if (!wait_for_open(*this)) return false;
  return impl_->on_io([impl = impl_.get(), text = std::move(text)]() mutable {
    auto s = impl->newest();
    // Counted through record, so a wait on flooded() wakes after each flood frame.
    if (s) s->flood(std::move(text), [impl] { impl->record([impl] { ++impl->flooded; }); });
    return s != nullptr;
  });
}

std::size_t TestRelay::flooded() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->flooded;
}

bool TestRelay::drop() {
  if (!wait_for_open(*this)) return false;
  return impl_->on_io([impl = impl_.get()] {
    auto s = impl->newest();
    if (s) s->close();
    // Wakes every session held by the gate so a closed one can leave its loop.
    impl->reading_gate.cancel();  // a session that was held from reading sees it is closed
    return s != nullptr;
  });
}

std::string TestRelay::tamper(std::string_view message) {
  std::optional<Json> doc = parse_json(message);
  // Non-JSON input, a missing "ct", bad base64url or an empty payload come back unchanged.
  if (!doc || !json_string(*doc, "ct")) return std::string(message);
  auto bytes = base64url_decode(*json_string(*doc, "ct"));
  if (!bytes || bytes->empty()) return std::string(message);
  (*bytes)[bytes->size() / 2] ^= 0x01;
  (*doc)["ct"] = base64url_encode(*bytes);
  return dump_json(*doc);
}

std::vector<RelayConnection> TestRelay::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

std::vector<RelayReceived> TestRelay::received() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

std::vector<RelayClock::time_point> TestRelay::accepts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepts;
}

bool TestRelay::wait_until(const std::function<bool(const TestRelay&)>& check,
                           std::chrono::milliseconds timeout) const {
  const auto deadline = RelayClock::now() + timeout;
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard lock(impl_->mutex);
      // Read before the check, so a change made during the check still ends the wait below.
      seen = impl_->version;
    }
    if (check(*this)) return true;
    // The check runs unlocked because it calls the locking accessors.
    std::unique_lock lock(impl_->mutex);
    if (!impl_->changed_cv.wait_until(lock, deadline, [&] { return impl_->version != seen; })) {
      lock.unlock();
      // On timeout the check gets one last try.
      return check(*this);
    }
  }
}

std::optional<RelayReceived> TestRelay::wait_for_text(std::chrono::milliseconds timeout,
                                                      const std::function<bool(const RelayReceived&)>& check,
                                                      std::size_t from) const {
  std::optional<RelayReceived> found;
  (void)wait_until(
      [&](const TestRelay& relay) {
        // Binary frames and frames before index from are skipped; nullopt after the timeout.
        const auto all = relay.received();
        for (std::size_t i = from; i < all.size(); ++i) {
          if (all[i].text && (!check || check(all[i]))) {
            found = all[i];
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

bool TestRelay::wait_for_connections(std::size_t n, std::chrono::milliseconds timeout) const {
  // Counts served connections, closed ones included.
  return wait_until([n](const TestRelay& r) { return r.connections().size() >= n; }, timeout);
}

bool TestRelay::wait_for_no_open(std::chrono::milliseconds timeout) const {
  // True at once when nothing was ever served.
  return wait_until(
      [](const TestRelay& r) {
        for (const auto& c : r.connections())
          if (c.open) return false;
        return true;
      },
      timeout);
}

}  // namespace trovik::testing
