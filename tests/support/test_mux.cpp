#include "tests/support/test_mux.h"

#include "src/platform/file.h"
#include "src/platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace trovik::testing {

namespace {

using namespace std::chrono_literals;

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again: "$ID" to "7" in "a$IDb$ID" gives "a7b" and then "a7b7".
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
  return text;
}

// The screen without terminal escape sequences: CSI (ESC [ ... final), OSC
// (ESC ] ... BEL or ESC \) and the short ESC forms (ESC, intermediates, final).
std::string strip_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // Whether the byte at `i` lies in [lo, hi]; past the end it reads 0, which falls outside every
  // range used here, so each scan stops at the end of the text.
  const auto at = [&](unsigned char lo, unsigned char hi) {
    const auto c = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    return c >= lo && c <= hi;
  };
  while (i < text.size()) {
    if (text[i] != '\x1b') {
      out += text[i++];
      continue;
    }
    ++i;
    // CSI: parameter and intermediate bytes 0x20 to 0x3f, then one final byte 0x40 to 0x7e;
    // "\x1b[1;31m" drops all seven bytes.
    if (at('[', '[')) {
      ++i;
      while (at(0x20, 0x3f)) ++i;
      if (at(0x40, 0x7e)) ++i;
    } else if (at(']', ']')) {
      ++i;
      while (i < text.size() && text[i] != '\a' && !text.substr(i).starts_with("\x1b\\")) ++i;
      // The terminator is one byte for BEL and two for ESC \.
      if (i < text.size()) i += text[i] == '\a' ? 1 : 2;
    } else {
      while (at(0x20, 0x2f)) ++i;
      if (i < text.size()) ++i;
    }
  }
  return out;
}

// Spaces, tabs and CR count as blank, so a CRLF row with no text stays blank; an empty row is
// blank too.
bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// The last `n` lines of the screen up to its last line with text, and the
// blank rows after it, as they stand.
std::string last_lines(const std::string& text, std::uint64_t n) {
  // `starts` holds each row's offset and `last_with_text` the index of the last row with text. For
  // "a\nb\nc\n\n" and n = 2 the rows start at 0, 2, 4, 6 and 7, the last with text is row 2, and
  // the result starts at row 1: "b\nc\n\n".
  std::vector<std::size_t> starts;
  std::size_t last_with_text = 0;
  bool any = false;
  for (std::size_t pos = 0;;) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string::npos ? text.size() : nl;
    starts.push_back(pos);
    if (!blank(std::string_view(text).substr(pos, end - pos))) {
      last_with_text = starts.size() - 1;
      any = true;
    }
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  // With no text at all, or no more than `n` rows up to the last one with text, the whole screen
  // is served.
  if (!any || last_with_text < n) return text;
  return text.substr(starts[last_with_text + 1 - n]);
}

// A screen as agent.read serves it for the request's "lines" and "strip_ansi".
std::string served_screen(const std::string& text, const Json& params) {
  // Escapes go first, so with strip_ansi a row holding only escape sequences counts as blank when
  // lines are counted.
  const bool strip = json_bool(params, "strip_ansi").value_or(false);
  std::string out = strip ? strip_escapes(text) : text;
  // "lines" absent or 0 serves every row.
  if (const auto n = json_u64(params, "lines"); n && *n > 0) out = last_lines(out, *n);
  return out;
}

// One accepted connection, shared by its serving thread and by the pushes of
// events from other threads.
struct MuxConnection {
  // The accept order from 1, copied into each request this connection sends.
  std::size_t number = 0;
  platform::LocalStream stream;
  // Keeps a pushed event line and a reply from the serving thread from interleaving on the stream.
  std::mutex write_lock;
  bool subscribed = false;  // guarded by the server's lock
  bool done = false;        // guarded by the server's lock

  // False once the stream can no longer be written, which is what ends a trickling reply.
  bool write(std::string_view bytes) {
    std::lock_guard lock(write_lock);
    return stream.write_all(bytes).has_value();
  }
};

}  // namespace

// ---- MuxReply ----

MuxReply MuxReply::ok(Json result) {
  MuxReply r;
  r.kind = Kind::result;
  r.result = std::move(result);
  return r;
}

MuxReply MuxReply::fail(std::string code, std::string message) {
  MuxReply r;
  r.kind = Kind::error;
  r.code = std::move(code);
  r.message = std::move(message);
  return r;
}

// Writes nothing and keeps the connection open; for events.subscribe the connection is still
// marked subscribed.
MuxReply MuxReply::silent() {
  MuxReply r;
  r.kind = Kind::silence;
  return r;
}

// Closes the connection without writing anything.
MuxReply MuxReply::hang_up_now() {
  MuxReply r;
  r.kind = Kind::hang_up;
  return r;
}

// The bytes are built from each request as it comes, so one standing reply can fit many requests.
MuxReply MuxReply::raw_bytes(std::function<std::string(const MuxRequest&)> bytes) {
  MuxReply r;
  r.kind = Kind::raw;
  r.raw = std::move(bytes);
  return r;
}

MuxReply MuxReply::raw_bytes(std::string bytes) {
  // Every "$ID" becomes the request's id as dump_json writes it, so a scripted line can echo
  // whatever id the client sent.
  return raw_bytes([bytes = std::move(bytes)](const MuxRequest& req) { return replace_all(bytes, "$ID", dump_json(req.id)); });
}

// The same bytes are written again every `every` until a write fails or the server stops; the
// connection is then closed.
MuxReply MuxReply::trickle_lines(std::string bytes, std::chrono::milliseconds every) {
  MuxReply r = raw_bytes(std::move(bytes));
  r.kind = Kind::trickle;
  r.every = every;
  return r;
}

// These three are rvalue-qualified so that they chain on a freshly made reply, e.g.
// MuxReply::ok(x).after(50ms).then_close().
MuxReply&& MuxReply::after(std::chrono::milliseconds d) && {
  delay = d;
  return std::move(*this);
}

// Each line is written in turn after any delay and before the reply itself.
MuxReply&& MuxReply::preceded_by(std::string raw_line) && {
  before.push_back(std::move(raw_line));
  return std::move(*this);
}

MuxReply&& MuxReply::then_close() && {
  close_after = true;
  return std::move(*this);
}

// One newline-terminated JSON object, the framing that serve splits requests on.
std::string mux_result_line(const Json& id, const Json& result) {
  Json reply = Json::object();
  reply["id"] = id;
  reply["result"] = result;
  return dump_json(reply) + "\n";
}

std::string mux_error_line(const Json& id, std::string_view code, std::string_view message) {
  Json reply = Json::object();
  reply["id"] = id;
  reply["error"] = Json{{"code", std::string(code)}, {"message", std::string(message)}};
  return dump_json(reply) + "\n";
}

// ---- server ----

struct TestMux::Impl {
  std::filesystem::path folder;
  std::filesystem::path socket_path;
  platform::LocalListener listener;
  // Both ends are nonblocking; stop and each finishing serving thread write a byte so the
  // acceptor's poll returns before its 100 ms timeout.
  int wake_read = -1;
  int wake_write = -1;
  std::thread acceptor;

  // Guards every member from here on and each connection's `subscribed` and `done`.
  mutable std::mutex lock;
  // Notified on each logged request, accept, reap and subscription and on stop, which is what the
  // wait_for_* predicates and pause() rely on.
  mutable std::condition_variable changed;
  bool stopping = false;
  std::size_t accepted = 0;
  // An entry stays after its thread ends until reap_finished or stop joins the thread.
  std::list<std::pair<std::shared_ptr<MuxConnection>, std::thread>> connections;

  // Per-method FIFO queues, consumed before any standing reply.
  std::map<std::string, std::deque<MuxReply>, std::less<>> once;
  // Copied afresh for every request of its method.
  std::map<std::string, MuxReply, std::less<>> standing;
  // Every request in arrival order; a line that is not a JSON object is logged with an empty
  // method.
  std::vector<MuxRequest> log;

  std::string version = "0.0-test";
  std::vector<Json> panes;
  std::vector<Json> workspaces;
  // Pane id to (screen text, revision); the revision starts at 1 and grows only when the text
  // changes.
  std::map<std::string, std::pair<std::string, std::uint64_t>, std::less<>> screens;
  std::vector<Json> integrations;
  bool foreground_client = true;
  // When false, the built-in events.subscribe marks the connection subscribed but writes no
  // answer.
  bool ack_subscriptions = true;
  // The first number workspace.create tries; numbers already taken are skipped.
  std::uint64_t next_workspace = 1;

  // Throws on any failure; the listener and the wake pipe must exist before the acceptor starts,
  // since accept_loop polls both.
  void start() {
    char tmpl[] = "/tmp/trovik-mux-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("test mux: mkdtemp failed");
    folder = tmpl;
    socket_path = folder / "tavro.sock";
    auto bound = platform::LocalListener::bind(socket_path);
    if (!bound) throw std::runtime_error("test mux: " + bound.error().text);
    listener = std::move(*bound);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("test mux: pipe failed");
    wake_read = fds[0];
    wake_write = fds[1];
    acceptor = std::thread([this] { accept_loop(); });
  }

  // Only the first call does the work. The streams are shut down under the lock so that no
  // connection can be added unseen, and the notify ends any pause in progress.
  void stop() {
    {
      std::lock_guard g(lock);
      if (stopping) return;
      stopping = true;
      for (auto& [conn, thread] : connections) conn->stream.shutdown();
    }
    changed.notify_all();
    wake_acceptor();
    if (acceptor.joinable()) acceptor.join();
    // No new connection can appear now; the serving threads end on their
    // shut-down sockets.
    std::list<std::pair<std::shared_ptr<MuxConnection>, std::thread>> left;
    {
      std::lock_guard g(lock);
      // The threads are joined outside the lock: a finishing serving thread takes the lock to mark
      // itself done and would wait on this thread forever.
      left.swap(connections);
    }
    for (auto& [conn, thread] : left) {
      conn->stream.shutdown();
      if (thread.joinable()) thread.join();
    }
    // The listener is closed before its folder is removed.
    listener = {};
    ::close(wake_read);
    ::close(wake_write);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // Joins the threads of ended connections and closes their sockets. A
  // serving thread takes the lock only before it marks itself done, so the
  // join under the lock cannot wait on it; holding the lock keeps
  // open_connections() counting a connection until it is fully released.
  void reap_finished() {
    bool reaped = false;
    {
      std::lock_guard g(lock);
      for (auto it = connections.begin(); it != connections.end();) {
        if (!it->first->done) {
          ++it;
          continue;
        }
        it->second.join();
        it = connections.erase(it);
        reaped = true;
      }
    }
    // Lets wait_for_open_connections see the smaller count.
    if (reaped) changed.notify_all();
  }

  // The 100 ms poll timeout lets ended connections be reaped and stop be noticed even when no wake
  // byte comes.
  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listener.fd(), POLLIN, 0}, {wake_read, POLLIN, 0}};
      const int n = ::poll(fds, 2, 100);
      // An interrupted poll goes around again; any other poll error ends accepting.
      if (n < 0 && errno != EINTR) return;
      // The bytes are drained so the pipe does not stay readable and spin the loop.
      if (fds[1].revents != 0) {
        char drain[64];
        (void)!::read(wake_read, drain, sizeof drain);
      }
      reap_finished();
      if (is_stopping()) return;
      if (n <= 0 || fds[0].revents == 0) continue;
      auto stream = listener.accept();
      if (!stream) continue;
      auto conn = std::make_shared<MuxConnection>();
      conn->stream = std::move(*stream);
      // The lock is held to the end of this turn; stopping is checked again because stop may have
      // begun since is_stopping, and a connection added now would never be shut down.
      std::lock_guard g(lock);
      if (stopping) return;
      conn->number = ++accepted;
      connections.emplace_back(conn, std::thread([this, conn] { serve(conn); }));
      changed.notify_all();
    }
  }

  void wake_acceptor() {
    const char byte = 1;
    (void)!::write(wake_write, &byte, 1);
  }

  // Sleeps for `d` unless the server stops first.
  void pause(std::chrono::milliseconds d) {
    // Returns early once the server stops, so a delayed or trickling reply does not hold up stop.
    std::unique_lock g(lock);
    changed.wait_for(g, d, [&] { return stopping; });
  }

  // Bytes pile up in `pending`; each whole line is handled in turn and a partial line waits for
  // more. Lines after one that closes the connection are dropped.
  void serve(const std::shared_ptr<MuxConnection>& conn) {
    std::string pending;
    char buf[8192];
    bool open = true;
    while (open) {
      auto n = conn->stream.read_some(buf, sizeof buf);
      if (!n || *n == 0) break;
      pending.append(buf, *n);
      for (std::size_t nl = pending.find('\n'); open && nl != std::string::npos; nl = pending.find('\n')) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        open = handle_line(*conn, std::move(line));
      }
    }
    // The client sees the close at once, before the acceptor gets round to reaping this thread.
    conn->stream.shutdown();
    {
      std::lock_guard g(lock);
      // Set under the lock so that reap_finished only joins threads past this point; clearing
      // `subscribed` keeps pushes and subscriber counts off this connection.
      conn->done = true;
      conn->subscribed = false;
    }
    // The acceptor joins this thread and closes the socket.
    wake_acceptor();
  }

  // Answers one request line; false when the connection is to be closed.
  bool handle_line(MuxConnection& conn, std::string line) {
    // Fields the line lacks keep their defaults; an empty method matches no built-in and gets
    // "unknown_method" unless a reply is scripted for "".
    MuxRequest req;
    req.line = line;
    req.connection = conn.number;
    auto parsed = parse_json(line);
    if (parsed && parsed->is_object()) {
      if (const std::string* method = json_string(*parsed, "method")) req.method = *method;
      if (const Json* params = json_member(*parsed, "params")) req.params = *params;
      if (const Json* id = json_member(*parsed, "id")) req.id = *id;
    }
    MuxReply reply;
    {
      std::lock_guard g(lock);
      // The request is logged before its reply is chosen or written, so wait_for_requests can
      // return before the client has its answer.
      log.push_back(req);
      // An emptied queue falls through to the standing reply; with neither, the
      // default-constructed reply is used.
      if (auto it = once.find(req.method); it != once.end() && !it->second.empty()) {
        reply = std::move(it->second.front());
        it->second.pop_front();
      } else if (auto st = standing.find(req.method); st != standing.end()) {
        reply = st->second;
      }
    }
    changed.notify_all();
    // The delay comes before every byte, the `before` lines included.
    if (reply.delay.count() > 0) pause(reply.delay);
    for (const auto& raw : reply.before) conn.write(raw);
    switch (reply.kind) {
      case MuxReply::Kind::builtin:
        // An unacknowledged subscription keeps the connection open and ignores close_after.
        if (!answer_builtin(conn, req)) return true;
        break;
      case MuxReply::Kind::result:
        conn.write(mux_result_line(req.id, reply.result));
        break;
      case MuxReply::Kind::error:
        conn.write(mux_error_line(req.id, reply.code, reply.message));
        break;
      case MuxReply::Kind::silence:
        // A silenced subscription still receives pushed events.
        if (req.method == "events.subscribe") subscribe(conn);
        return true;
      case MuxReply::Kind::hang_up:
        return false;
      case MuxReply::Kind::raw:
        // A raw reply with no function writes an empty string.
        conn.write(reply.raw ? reply.raw(req) : std::string());
        break;
      case MuxReply::Kind::trickle:
        while (!is_stopping() && conn.write(reply.raw(req))) pause(std::max(reply.every, std::chrono::milliseconds(1)));
        // A trickle always ends its connection, whatever close_after says.
        return false;
    }
    return !reply.close_after;
  }

  bool is_stopping() const {
    std::lock_guard g(lock);
    return stopping;
  }

  void subscribe(MuxConnection& conn) {
    {
      std::lock_guard g(lock);
      conn.subscribed = true;
    }
    // Lets wait_for_subscribers see the new subscriber.
    changed.notify_all();
  }

  // The built-in answer; false when nothing is written (an unacknowledged
  // subscription).
  bool answer_builtin(MuxConnection& conn, const MuxRequest& req) {
    if (req.method == "events.subscribe") {
      // The connection is subscribed before any acknowledgement, so events pushed meanwhile
      // already reach it; the answer counts the entries of "subscriptions", 0 when it is absent.
      subscribe(conn);
      const Json* subs = json_array(req.params, "subscriptions");
      if (!ack_subscriptions_now()) return false;
      conn.write(mux_result_line(req.id, Json{{"subscribed", subs ? subs->size() : 0}}));
      return true;
    }
    std::optional<Json> event;
    // builtin holds the lock only while it reads or changes the model; the writes below happen
    // without it.
    const auto answer = builtin(req, event);
    if (answer) {
      conn.write(mux_result_line(req.id, *answer));
    } else {
      conn.write(mux_error_line(req.id, answer.error().first, answer.error().second));
    }
    // The event goes out after the answer, to every subscriber, the requester included when it is
    // subscribed.
    if (event) push(dump_json(*event) + "\n");
    return true;
  }

  bool ack_subscriptions_now() {
    std::lock_guard g(lock);
    return ack_subscriptions;
  }

  // The caller must hold the lock; the first pane with that id wins.
  Json* find_pane_locked(std::string_view id) {
    for (auto& p : panes)
      if (const std::string* pid = json_string(p, "pane_id"); pid && *pid == id) return &p;
    return nullptr;
  }

  // Either key makes a pane an agent, so a pane given only an agent_status still appears in
  // agent.list.
  static bool is_agent(const Json& pane) { return pane.contains("agent") || pane.contains("agent_status"); }

  std::vector<Json> agents_locked() const {
    std::vector<Json> out;
    for (const auto& p : panes)
      if (is_agent(p)) out.push_back(p);
    return out;
  }

  using Answer = std::expected<Json, std::pair<std::string, std::string>>;

  static Answer not_found(std::string_view what) {
    return std::unexpected(std::pair{std::string("not_found"), "no pane " + std::string(what)});
  }

  // Runs under the lock; a missing "target" is the empty string, which matches no pane unless one
  // has an empty id.
  Answer builtin(const MuxRequest& req, std::optional<Json>& event) {
    std::lock_guard g(lock);
    const std::string& m = req.method;
    const Json& p = req.params;
    const std::string target = json_string(p, "target") ? *json_string(p, "target") : std::string();
    if (m == "ping") return Json::object();
    if (m == "session.snapshot") {
      Json snap = Json::object();
      snap["version"] = version;
      snap["agents"] = agents_locked();
      snap["workspaces"] = workspaces;
      snap["panes"] = panes;
      return Json{{"snapshot", snap}};
    }
    if (m == "agent.list") return Json{{"agents", agents_locked()}};
    if (m == "integration.list") return Json{{"integrations", integrations}};
    if (m == "agent.read") {
      // A known pane with no screen set reads as empty text at revision 0.
      if (!find_pane_locked(target)) return not_found(target);
      const auto it = screens.find(target);
      Json read = Json::object();
      read["text"] = it == screens.end() ? std::string() : served_screen(it->second.first, p);
      read["revision"] = it == screens.end() ? 0 : it->second.second;
      return Json{{"read", read}};
    }
    if (m == "agent.send_keys" || m == "agent.focus") {
      if (!find_pane_locked(target)) return not_found(target);
      return Json::object();
    }
    if (m == "agent.prompt") {
      const Json* pane = find_pane_locked(target);
      if (!pane) return not_found(target);
      // A pane whose agent_status is "blocked" refuses prompts with the "agent_blocked" error.
      if (const std::string* st = json_string(*pane, "agent_status"); st && *st == "blocked")
        return std::unexpected(std::pair{std::string("agent_blocked"), std::string("the agent waits at a prompt")});
      return Json::object();
    }
    if (m == "client.window_title.set") {
      // A missing foreground client is a result carrying a reason, not an error.
      if (!foreground_client) return Json{{"reason", "no_foreground_client"}};
      return Json{{"title", p.value("title", Json())}};
    }
    if (m == "client.window_title.clear") return Json::object();
    if (m == "pane.close") {
      const std::string id = json_string(p, "pane_id") ? *json_string(p, "pane_id") : std::string();
      if (!find_pane_locked(id)) return not_found(id);
      std::erase_if(panes, [&](const Json& pane) { return pane.value("pane_id", Json()) == id; });
      // Sent to subscribers after the answer is written.
      event = Json{{"event", "pane.closed"}, {"data", {{"pane_id", id}}}};
      return Json::object();
    }
    if (m == "tab.create" || m == "workspace.create") return create_pane(m, p);
    if (m == "agent.start") {
      const std::string id = json_string(p, "pane_id") ? *json_string(p, "pane_id") : std::string();
      Json* pane = find_pane_locked(id);
      // Sets kind and name from the params (null when absent) and status "idle".
      if (!pane) return not_found(id);
      (*pane)["agent"] = p.value("kind", Json());
      (*pane)["name"] = p.value("name", Json());
      (*pane)["agent_status"] = "idle";
      return Json{{"pane_id", id}};
    }
    if (m == "agent.wait") {
      const Json* pane = find_pane_locked(target);
      if (!pane) return not_found(target);
      return Json{{"agent", *pane}};
    }
    return std::unexpected(std::pair{std::string("unknown_method"), "no method " + m});
  }

  // The pane id numbers the panes already in the workspace plus one: the first pane of "w3" is
  // "w3:p1".
  Answer create_pane(const std::string& method, const Json& p) {
    std::string ws;
    if (method == "tab.create") {
      ws = json_string(p, "workspace_id") ? *json_string(p, "workspace_id") : std::string();
      const bool known = std::any_of(workspaces.begin(), workspaces.end(),
                                     [&](const Json& w) { return w.value("workspace_id", Json()) == ws; });
      if (!known) return std::unexpected(std::pair{std::string("not_found"), "no workspace " + ws});
    } else {
      // The next number whose id no workspace holds yet.
      std::uint64_t n = next_workspace;
      const auto taken = [&](const std::string& id) {
        return std::any_of(workspaces.begin(), workspaces.end(),
                           [&](const Json& w) { return w.value("workspace_id", Json()) == id; });
      };
      while (taken("w" + std::to_string(n))) ++n;
      // With next_workspace 1 and w1 and w2 taken, n ends at 3, the new workspace is "w3" and the
      // next search starts at 4.
      next_workspace = n + 1;
      ws = "w" + std::to_string(n);
      workspaces.push_back(Json{{"workspace_id", ws}, {"label", p.value("label", Json(""))}, {"number", n}});
    }
    std::size_t count = 1;
    for (const auto& pane : panes)
      if (pane.value("workspace_id", Json()) == ws) ++count;
    const std::string id = ws + ":p" + std::to_string(count);
    Json pane = Json{{"pane_id", id}, {"workspace_id", ws}};
    if (const Json* cwd = json_member(p, "cwd")) pane["cwd"] = *cwd;
    panes.push_back(pane);
    return Json{{"root_pane", {{"pane_id", id}}}};
  }

  // Subscribers are collected under the lock and written to without it, so a slow stream does not
  // hold up the server; the shared pointers keep each connection alive even if it is reaped
  // meanwhile.
  void push(const std::string& bytes) {
    std::vector<std::shared_ptr<MuxConnection>> subs;
    {
      std::lock_guard g(lock);
      for (auto& [conn, thread] : connections)
        if (conn->subscribed) subs.push_back(conn);
    }
    for (auto& conn : subs) conn->write(bytes);
  }

  // The predicate runs under the lock; at timeout the predicate's own result is returned.
  template <class Pred>
  bool wait_until(std::chrono::milliseconds timeout, Pred pred) const {
    std::unique_lock g(lock);
    return changed.wait_for(g, timeout, pred);
  }
};

TestMux::TestMux() : impl_(std::make_unique<Impl>()) { impl_->start(); }
TestMux::~TestMux() { impl_->stop(); }

const std::filesystem::path& TestMux::socket_path() const { return impl_->socket_path; }
const std::filesystem::path& TestMux::folder() const { return impl_->folder; }
void TestMux::stop() { impl_->stop(); }

// Replaces any earlier standing reply for the method.
void TestMux::script(std::string method, MuxReply reply) {
  std::lock_guard g(impl_->lock);
  impl_->standing.insert_or_assign(std::move(method), std::move(reply));
}

// Queued behind earlier one-shot replies for the method; each serves one request.
void TestMux::script_once(std::string method, MuxReply reply) {
  std::lock_guard g(impl_->lock);
  impl_->once[std::move(method)].push_back(std::move(reply));
}

// Drops both the standing reply and every queued one for the method.
void TestMux::clear_script(std::string_view method) {
  std::lock_guard g(impl_->lock);
  if (auto it = impl_->standing.find(method); it != impl_->standing.end()) impl_->standing.erase(it);
  if (auto it = impl_->once.find(method); it != impl_->once.end()) impl_->once.erase(it);
}

void TestMux::clear_scripts() {
  std::lock_guard g(impl_->lock);
  impl_->standing.clear();
  impl_->once.clear();
}

void TestMux::set_version(std::string version) {
  std::lock_guard g(impl_->lock);
  impl_->version = std::move(version);
}

void TestMux::set_panes(std::vector<Json> panes) {
  std::lock_guard g(impl_->lock);
  impl_->panes = std::move(panes);
}

// A pane whose pane_id matches replaces the old one whole; one without a pane_id is always
// appended.
void TestMux::upsert_pane(Json pane) {
  std::lock_guard g(impl_->lock);
  const std::string* id = json_string(pane, "pane_id");
  if (Json* existing = id ? impl_->find_pane_locked(*id) : nullptr) {
    *existing = std::move(pane);
  } else {
    impl_->panes.push_back(std::move(pane));
  }
}

void TestMux::remove_pane(std::string_view pane_id) {
  std::lock_guard g(impl_->lock);
  std::erase_if(impl_->panes, [&](const Json& p) {
    const std::string* id = json_string(p, "pane_id");
    return id && *id == pane_id;
  });
}

void TestMux::set_status(std::string_view pane_id, std::string status) {
  std::lock_guard g(impl_->lock);
  if (Json* pane = impl_->find_pane_locked(pane_id)) (*pane)["agent_status"] = std::move(status);
}

void TestMux::set_workspaces(std::vector<Json> workspaces) {
  std::lock_guard g(impl_->lock);
  impl_->workspaces = std::move(workspaces);
}

// First set gives revision 1; setting the same text again keeps it; new text makes it 2.
void TestMux::set_screen(std::string_view pane_id, std::string text) {
  std::lock_guard g(impl_->lock);
  auto it = impl_->screens.find(pane_id);
  if (it == impl_->screens.end()) {
    impl_->screens.emplace(std::string(pane_id), std::pair{std::move(text), std::uint64_t{1}});
  } else if (it->second.first != text) {
    it->second.first = std::move(text);
    it->second.second += 1;
  }
}

// Files over the 16 MiB cap are refused like unreadable ones.
std::expected<void, std::string> TestMux::set_screen_file(std::string_view pane_id,
                                                          const std::filesystem::path& file) {
  // Captured screens are small; a cap keeps a wrong path (a device) harmless.
  auto text = platform::read_regular_file(file, std::size_t{16} << 20);
  if (!text) return std::unexpected("cannot read " + file.string() + ": " + text.error().error.text);
  set_screen(pane_id, std::move(*text));
  return {};
}

void TestMux::set_integrations(std::vector<Json> entries) {
  std::lock_guard g(impl_->lock);
  impl_->integrations = std::move(entries);
}

void TestMux::set_foreground_client(bool present) {
  std::lock_guard g(impl_->lock);
  impl_->foreground_client = present;
}

std::vector<Json> TestMux::panes() const {
  std::lock_guard g(impl_->lock);
  return impl_->panes;
}

std::uint64_t TestMux::revision(std::string_view pane_id) const {
  std::lock_guard g(impl_->lock);
  const auto it = impl_->screens.find(pane_id);
  return it == impl_->screens.end() ? 0 : it->second.second;
}

void TestMux::push_event(std::string event, Json data) {
  Json line = Json::object();
  line["event"] = std::move(event);
  line["data"] = std::move(data);
  impl_->push(dump_json(line) + "\n");
}

// Sent exactly as given, so the caller supplies the newline.
void TestMux::push_line(std::string raw_bytes) { impl_->push(raw_bytes); }

std::size_t TestMux::subscriber_count() const {
  std::lock_guard g(impl_->lock);
  return static_cast<std::size_t>(std::count_if(impl_->connections.begin(), impl_->connections.end(),
                                                [](const auto& c) { return c.first->subscribed; }));
}

// True once at least `n` connections are subscribed.
bool TestMux::wait_for_subscribers(std::size_t n, std::chrono::milliseconds timeout) const {
  return impl_->wait_until(timeout, [&] {
    return static_cast<std::size_t>(std::count_if(impl_->connections.begin(), impl_->connections.end(),
                                                  [](const auto& c) { return c.first->subscribed; })) >= n;
  });
}

// The shutdown ends each subscriber's serving thread, which then marks itself done and is reaped.
void TestMux::drop_subscribers() {
  std::lock_guard g(impl_->lock);
  for (auto& [conn, thread] : impl_->connections) {
    if (!conn->subscribed) continue;
    conn->subscribed = false;
    conn->stream.shutdown();
  }
}

void TestMux::set_ack_subscriptions(bool ack) {
  std::lock_guard g(impl_->lock);
  impl_->ack_subscriptions = ack;
}

std::vector<MuxRequest> TestMux::requests() const {
  std::lock_guard g(impl_->lock);
  return impl_->log;
}

std::vector<MuxRequest> TestMux::requests_for(std::string_view method) const {
  std::lock_guard g(impl_->lock);
  std::vector<MuxRequest> out;
  for (const auto& r : impl_->log)
    if (r.method == method) out.push_back(r);
  return out;
}

std::size_t TestMux::request_count(std::string_view method) const {
  std::lock_guard g(impl_->lock);
  return static_cast<std::size_t>(
      std::count_if(impl_->log.begin(), impl_->log.end(), [&](const MuxRequest& r) { return r.method == method; }));
}

bool TestMux::wait_for_requests(std::string_view method, std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->wait_until(timeout, [&] {
    return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(),
                                                  [&](const MuxRequest& r) { return r.method == method; })) >= count;
  });
}

// Later waits count only requests that arrive after this.
void TestMux::clear_requests() {
  std::lock_guard g(impl_->lock);
  impl_->log.clear();
}

std::size_t TestMux::open_connections() const {
  std::lock_guard g(impl_->lock);
  return impl_->connections.size();
}

// Waits for exactly `n` open connections, unlike the other waits, which want at least a count.
bool TestMux::wait_for_open_connections(std::size_t n, std::chrono::milliseconds timeout) const {
  return impl_->wait_until(timeout, [&] { return impl_->connections.size() == n; });
}

// Counts every connection ever accepted; it never goes down.
std::size_t TestMux::accepted_connections() const {
  std::lock_guard g(impl_->lock);
  return impl_->accepted;
}

bool TestMux::wait_for_accepted_connections(std::size_t n, std::chrono::milliseconds timeout) const {
  return impl_->wait_until(timeout, [&] { return impl_->accepted >= n; });
}

}  // namespace trovik::testing
