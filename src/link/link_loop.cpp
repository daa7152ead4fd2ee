#include "src/link/link_loop.h"

#include <utility>  // before Asio (GCC 12)

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include <array>
#include <deque>
#include <optional>
#include <random>

#include "src/base/dev_log.h"
#include "src/link/link_connection.h"
#include "src/link/pairing.h"
#include "src/link/seal.h"
#include "src/link/shrink.h"
#include "src/platform/local_time.h"
#include "src/platform/random.h"

namespace trovik {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

Clock::duration ticks(Seconds s) { return std::chrono::duration_cast<Clock::duration>(s); }

struct OpenJob {
  bool done = false;
  LinkStep opened;
};

// What the reader hands the loop: one frame at a time. The reader reads no
// further until the loop has taken it, so a relay that floods, or that
// keeps sending while one of our writes stalls, waits in its own socket
// rather than in our memory.
struct Inbound {
  explicit Inbound(asio::io_context& io) : taken(io, Clock::time_point::max()) {}
  std::optional<RelayFrame> frame;
  asio::steady_timer taken;     // cancelled when the loop takes the frame
  std::optional<ReadEnd> ended;  // why no more frames come
};

// Why the session ended with its connection. A relay that closes it right
// after its own error has said why: that error is named, when nothing else
// came from the relay after it.
std::string why_it_ended(const ReadEnd& end, const std::optional<std::string>& relay_error) {
  if (end.kind != ReadEnd::Kind::relay_closed || !relay_error) return end.why;
  return fmt::format("{}: {}", end.why, *relay_error);
}

struct Note {
  std::string kind;
  Clock::time_point at;
};

class LinkLoop {
 public:
  enum class Outcome { go_on, ended };

  LinkLoop(asio::io_context& io, LinkTask& task, asio::ssl::context& tls)
      : io_(io), task_(task), tls_(tls), waker_(io), rng_(static_cast<std::uint_fast32_t>(platform::random_u64())) {}

  // Ends the loop's current wait; every wait re-checks what it waits for.
  void wake() { waker_.cancel(); }

  asio::awaitable<void> run();

 private:
  bool closed() const { return task_.shared->closed.load(); }
  void status(LinkUpdate::Status::Kind kind, std::string text) const {
    post_to_ui(task_.updates, task_.wake, LinkUpdate{LinkUpdate::Status{kind, std::move(text)}});
  }
  // Notifications are taken in every state, so that their age is known.
  void drain_commands();
  // Reads the record of taken commands and tells what became of an earlier one.
  void open_record();
  // Says once, until a record is saved again, why relay commands are refused.
  void refuse_commands(const std::string& why);

  asio::awaitable<void> sleep_until(Clock::time_point until);
  asio::awaitable<Outcome> pause(Seconds length);
  asio::awaitable<LinkStep> connect(std::shared_ptr<Connection>& conn, bool& ended);
  // The trouble that ended the session, after which the link connects
  // again; none when the link is closing.
  asio::awaitable<std::optional<std::string>> session(std::shared_ptr<Connection> conn);
  // Each gives why the write failed; none when it went out.
  asio::awaitable<std::optional<std::string>> send(Connection& conn, std::string text);
  asio::awaitable<std::optional<std::string>> send_state(Connection& conn);
  // Keeps in `relay_error` the relay's error while it is the last frame the
  // relay sent.
  bool take_frame(Inbound& in, std::optional<std::string>& relay_error);

  asio::io_context& io_;
  LinkTask& task_;
  asio::ssl::context& tls_;
  asio::steady_timer waker_;
  std::minstd_rand rng_;
  ReplayGuard guard_;
  std::optional<std::string> held_;  // why no record may be written in this run
  bool refusing_ = false;            // the refusal was told and no save worked since
  std::string current_;  // the newest inbox taken from the main thread
  bool unsent_ = false;
  std::deque<Note> notes_;
  bool commands_ended_ = false;
};

asio::awaitable<void> open_job(std::shared_ptr<Connection> conn, RelayEndpoint endpoint,
                               std::shared_ptr<OpenJob> job, LinkLoop* loop) {
  job->opened = co_await conn->open(std::move(endpoint));
  job->done = true;
  loop->wake();
}

asio::awaitable<void> read_job(std::shared_ptr<Connection> conn, std::shared_ptr<Inbound> in, LinkLoop* loop) {
  for (;;) {
    auto frame = co_await conn->read();
    if (!frame) {
      in->ended = std::move(frame.error());
      break;
    }
    in->frame = std::move(*frame);
    loop->wake();
    while (in->frame) {
      boost::system::error_code ec;
      co_await in->taken.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }
  loop->wake();
}

void LinkLoop::drain_commands() {
  while (!commands_ended_) {
    auto got = task_.commands.try_recv();
    if (got.status == RecvStatus::disconnected) commands_ended_ = true;
    if (!got) break;
    notes_.push_back({std::get<LinkCommand::Notify>(got->value).kind, Clock::now()});
  }
}

void LinkLoop::open_record() {
  if (task_.replay_file.empty()) return;
  const std::uint64_t now = now_ms();
  ReplayStart start = open_replay_record(task_.replay_file, task_.history, now);
  guard_ = std::move(start.guard);
  held_ = std::move(start.held);
  const std::uint64_t refused_until = replay_refused_until(guard_);
  const std::string until = platform::local_clock_text(refused_until);
  if (start.lost) {
    dev_log("relay_guard", {{"lost", *start.lost}});
    status(LinkUpdate::Status::Kind::trouble,
           fmt::format("link: the replay record was lost ({}); commands are refused until {}", *start.lost, until));
  } else if (refused_until > now) {
    // A run shortly before this one found it lost, or a clock that was ahead
    // then moved the end later.
    status(LinkUpdate::Status::Kind::trouble,
           fmt::format("link: the replay record was lost in an earlier run; commands are refused until {}", until));
  }
  if (held_) {
    refuse_commands(*held_);
  } else if (start.unsaved) {
    refuse_commands(*start.unsaved);
  }
}

void LinkLoop::refuse_commands(const std::string& why) {
  dev_log("relay_guard", {{"error", why}});
  if (refusing_) return;
  refusing_ = true;
  status(LinkUpdate::Status::Kind::trouble,
         fmt::format("link: relay commands are refused: the replay record cannot be saved ({})", why));
}

asio::awaitable<void> LinkLoop::sleep_until(Clock::time_point until) {
  boost::system::error_code ec;
  waker_.expires_at(until);
  co_await waker_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<LinkLoop::Outcome> LinkLoop::pause(Seconds length) {
  const auto until = Clock::now() + ticks(length);
  for (;;) {
    drain_commands();
    if (closed()) co_return Outcome::ended;
    if (Clock::now() >= until) co_return Outcome::go_on;
    co_await sleep_until(until);
  }
}

asio::awaitable<LinkStep> LinkLoop::connect(std::shared_ptr<Connection>& conn, bool& ended) {
  auto endpoint = parse_endpoint(relay_endpoint(task_.relay, task_.pair));
  if (!endpoint) co_return std::unexpected(endpoint.error());
  conn = make_connection(io_, tls_, endpoint->tls, task_.timings);
  auto job = std::make_shared<OpenJob>();
  asio::co_spawn(io_, open_job(conn, std::move(*endpoint), job, this), asio::detached);
  const auto deadline = Clock::now() + ticks(task_.timings.connect_timeout);
  bool timed_out = false;
  while (!job->done) {
    drain_commands();
    if (!ended && !timed_out) {
      if (closed()) {
        ended = true;
        conn->abort();
      } else if (Clock::now() >= deadline) {
        timed_out = true;
        conn->abort();
      }
    }
    // After an abort the attempt ends at once; wait for it to let go.
    if (!job->done) co_await sleep_until(ended || timed_out ? Clock::time_point::max() : deadline);
  }
  if (timed_out) co_return std::unexpected(std::string("timed out"));
  co_return job->opened;
}

asio::awaitable<std::optional<std::string>> LinkLoop::send(Connection& conn, std::string text) {
  const LinkStep written = co_await conn.write(std::move(text));
  if (written) co_return std::nullopt;
  co_return fmt::format("a send to the relay failed: {}", written.error());
}

asio::awaitable<std::optional<std::string>> LinkLoop::send_state(Connection& conn) {
  unsent_ = false;
  const std::optional<std::string> fitted = shrink_state(current_, task_.timings.max_state);
  if (!fitted) {
    status(LinkUpdate::Status::Kind::trouble, "link: the inbox is too big for the relay even without conversations");
    co_return std::nullopt;
  }
  auto sealed = seal_state(task_.pair.key, *fitted);
  if (!sealed) {
    status(LinkUpdate::Status::Kind::trouble, fmt::format("link: the inbox could not be sealed ({})", sealed.error()));
    co_return std::nullopt;
  }
  co_return co_await send(conn, std::move(*sealed));
}

// False once the connection has ended and every frame was handled.
bool LinkLoop::take_frame(Inbound& in, std::optional<std::string>& relay_error) {
  if (!in.frame) return !in.ended;
  RelayFrame frame = std::move(*in.frame);
  in.frame.reset();
  in.taken.cancel();
  // Any later frame means the relay went on after its error: that is not
  // why it closes.
  relay_error.reset();
  if (!frame.text) return true;
  RelayFrameRead read = read_relay_frame(task_.pair.key, guard_, frame.data, now_ms());
  relay_error = std::move(read.relay_error);
  std::optional<LinkUpdate>& update = read.update;
  if (!update) return true;
  // The guard is on disk before the command is carried out: a replay after
  // a crash or a restart is refused too. A command whose record cannot be
  // kept is not carried out.
  if (std::holds_alternative<LinkUpdate::Answer>(update->value) && !task_.replay_file.empty()) {
    const auto saved = held_ ? std::expected<void, std::string>(std::unexpected(*held_))
                             : save_replay_guard(task_.replay_file, guard_);
    if (!saved) {
      refuse_commands(saved.error());
      return true;
    }
    refusing_ = false;
  }
  post_to_ui(task_.updates, task_.wake, std::move(*update));
  return true;
}

asio::awaitable<std::optional<std::string>> LinkLoop::session(std::shared_ptr<Connection> conn) {
  auto in = std::make_shared<Inbound>(io_);
  asio::co_spawn(io_, read_job(conn, in, this), asio::detached);
  unsent_ = !current_.empty();  // the current inbox goes out first
  const auto period = ticks(task_.timings.ping_period);
  auto next_ping = Clock::now() + period;
  std::optional<std::string> why;  // the trouble that drops the session
  std::optional<std::string> relay_error;  // the relay's error, while nothing followed it
  while (!why) {
    if (closed()) break;
    if (std::optional<std::string> newest = task_.shared->state.take()) {
      current_ = std::move(*newest);
      unsent_ = !current_.empty();
    }
    drain_commands();
    const auto now = Clock::now();
    const std::array<bool, 4> ready = {in->frame || in->ended, unsent_,
                                       !notes_.empty() || commands_ended_, now >= next_ping};
    // Start at a random source each time so that none starves.
    const std::size_t first = rng_() % ready.size();
    std::size_t pick = ready.size();
    for (std::size_t i = 0; i < ready.size() && pick == ready.size(); ++i) {
      if (ready[(first + i) % ready.size()]) pick = (first + i) % ready.size();
    }
    if (pick == 0) {
      if (!take_frame(*in, relay_error)) why = why_it_ended(*in->ended, relay_error);
    } else if (pick == 1) {
      why = co_await send_state(*conn);
    } else if (pick == 2) {
      if (notes_.empty()) break;  // the main thread is gone
      const Note note = std::move(notes_.front());
      notes_.pop_front();
      if (now - note.at <= ticks(task_.timings.notify_max_age)) why = co_await send(*conn, notify_message(note.kind));
    } else if (pick == 3) {
      next_ping += period;
      if (next_ping <= now) next_ping = now + period;
      if (now - conn->last_rx() > ticks(task_.timings.silence_limit)) {
        why = fmt::format("no word from the relay in {} s", task_.timings.silence_limit.count());
      } else {
        why = co_await send(*conn, ping_message());
      }
    } else {
      co_await sleep_until(next_ping);
    }
  }
  conn->abort();
  // A frame left waiting goes, so that the reader runs into the closed socket.
  in->frame.reset();
  in->taken.cancel();
  while (!in->ended) co_await sleep_until(Clock::time_point::max());
  co_return why;
}

asio::awaitable<void> LinkLoop::run() {
  open_record();
  Seconds delay = task_.timings.first_wait;
  while (!closed()) {
    std::shared_ptr<Connection> conn;
    bool ended = false;
    const LinkStep opened = co_await connect(conn, ended);
    if (ended) break;
    if (!opened) {
      conn.reset();
      status(LinkUpdate::Status::Kind::down, fmt::format("link down: {}", opened.error()));
      const Outcome waited = co_await pause(delay);
      if (waited == Outcome::ended) break;
      delay = next_delay(delay, task_.timings);
      continue;
    }
    delay = task_.timings.first_wait;
    status(LinkUpdate::Status::Kind::connected, "link: connected");
    const std::optional<std::string> trouble = co_await session(std::move(conn));
    if (!trouble) break;
    // One status says both, so that the reason is the note the bar shows
    // rather than one replaced before it is drawn.
    status(LinkUpdate::Status::Kind::reconnecting, fmt::format("link: reconnecting ({})", *trouble));
    const Outcome waited = co_await pause(task_.timings.reconnect_pause);
    if (waited == Outcome::ended) break;
  }
  task_.shared->set_bell(nullptr);
}

// Tells the main thread that the link failed, and why. It runs where a
// failure has nowhere left to go, so it never throws: without memory for the
// reason the bare text goes, and a failed repaint request is left at that
// (the update was sent before it).
void tell_failure(const LinkTask& task, std::string_view what, const std::exception_ptr& failure) noexcept {
  using Status = LinkUpdate::Status;
  std::optional<LinkUpdate> update;
  try {
    std::string why = "unknown failure";
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
    }
    update.emplace(LinkUpdate{Status{Status::Kind::trouble, fmt::format("{}: {}", what, why)}});
  } catch (...) {
    try {
      update.emplace(LinkUpdate{Status{Status::Kind::trouble, std::string(what)}});
    } catch (...) {
      return;
    }
  }
  try {
    post_to_ui(task.updates, task.wake, std::move(*update));
  } catch (...) {
  }
}

}  // namespace

void run_link(LinkTask task) {
  std::optional<asio::io_context> io;
  std::optional<asio::ssl::context> tls;
  try {
    io.emplace();
    tls.emplace(asio::ssl::context::tls_client);
    // The system's root certificates; SSL_CERT_FILE and SSL_CERT_DIR apply.
    tls->set_default_verify_paths();
    tls->set_verify_mode(asio::ssl::verify_peer);
    SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
  } catch (...) {
    // Without them there is no link at all: say so, or the panel would
    // show "connecting…" for ever.
    tell_failure(task, "the relay link could not start", std::current_exception());
    return;
  }
  // Nothing in the loop throws by design; should it, the link ends and says
  // why, or the panel would show a dead link as connected.
  const auto stopped = [&task](const std::exception_ptr& failure) noexcept {
    tell_failure(task, "the relay link stopped", failure);
  };
  try {
    LinkLoop loop(*io, task, *tls);
    task.shared->set_bell([&loop, &io] { asio::post(*io, [&loop] { loop.wake(); }); });
    asio::co_spawn(*io, loop.run(), [&](std::exception_ptr failure) {
      if (!failure) return;
      stopped(failure);
      // The jobs the loop left behind (a read on an open connection) go with
      // the event loop.
      io->stop();
    });
    io->run();
  } catch (...) {
    stopped(std::current_exception());
  }
  task.shared->set_bell(nullptr);
}

}  // namespace trovik
