#pragma once
// A test multiplexer: serves the multiplexer's JSON-lines protocol on a Unix
// socket in a fresh temporary folder, so that the client, the worker, the
// event subscriber and the agent starter can be tested over real sockets.
//
// Every call gets one reply line with the request's id. Built-in handlers keep
// scripted state (panes, workspaces, screens with revisions, statuses,
// integrations); scripts override a method's reply (errors, silences, dropped
// connections, garbage lines, slow replies, raw lines). events.subscribe keeps
// its connection open and streams the events pushed with push_event. Every
// request is recorded. All members are thread-safe; every wait is bounded.
// The server stops and removes its folder when the object is destroyed.
//
// Built-in handlers: ping {}; session.snapshot {"snapshot":{"version",
// "agents","workspaces","panes"}}; agent.list {"agents"} (the panes that have
// "agent" or "agent_status"); integration.list {"integrations"}; agent.read
// {"read":{"text","revision"}} the way the multiplexer serves a screen: with
// a positive "lines" only the last that many lines (rows left blank at the
// bottom do not count), and with "strip_ansi" true no escape sequences; then
// agent.send_keys, agent.prompt (agent_blocked
// while the pane is "blocked"), agent.focus, client.window_title.set/.clear,
// pane.close (also pushes "pane.closed"); tab.create / workspace.create make
// a pane without an agent and answer {"root_pane":{"pane_id"}}; agent.start
// puts an agent in it ("idle"); agent.wait answers {"agent": pane}. An unknown
// pane gives the error "not_found".

#include "core/base/json.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::testing {

// One request as received.
struct MuxRequest {
  std::string method;
  Json params;     // null when the line had none
  Json id;           // as sent (normally a text); null when missing
  std::string line;  // the raw line without its newline
  std::size_t connection = 0;  // 1 for the first connection accepted, and so on
};

// How the multiplexer treats one call. After `delay`, the lines in `before`
// (raw bytes, newline included by the caller) are written, then the reply.
// A connection stays open after its reply (further request lines are
// answered too) until the client closes it, unless `close_after` is set.
struct MuxReply {
  enum class Kind {
    builtin,   // the built-in handler answers
    result,    // {"id","result": result}
    error,     // {"id","error":{"code","message"}}
    silence,   // read the request, never answer; the connection stays open
    hang_up,   // close the connection right after reading the request
    raw,       // write raw(request) verbatim (any bytes)
    trickle,   // write raw(request) again every `every`, never a reply
  };
  Kind kind = Kind::builtin;
  Json result;
  std::string code;
  std::string message;
  std::function<std::string(const MuxRequest&)> raw;
  std::vector<std::string> before;
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds every{0};
  // Close the connection right after the reply.
  bool close_after = false;

  static MuxReply ok(Json result);
  static MuxReply fail(std::string code, std::string message);
  static MuxReply silent();
  static MuxReply hang_up_now();
  static MuxReply raw_bytes(std::function<std::string(const MuxRequest&)> bytes);
  // Every "$ID" in `bytes` becomes the request's id as JSON.
  static MuxReply raw_bytes(std::string bytes);
  // Lines that keep coming without answering: `bytes` ("$ID" as above) every
  // `every` until the client closes or the server stops.
  static MuxReply trickle_lines(std::string bytes, std::chrono::milliseconds every);
  MuxReply&& after(std::chrono::milliseconds d) &&;
  MuxReply&& preceded_by(std::string raw_line) &&;
  MuxReply&& then_close() &&;
};

// The reply line for an id and a result / an error, as the multiplexer writes it.
std::string mux_result_line(const Json& id, const Json& result);
std::string mux_error_line(const Json& id, std::string_view code, std::string_view message);

class TestMux {
 public:
  TestMux();   // binds tavro.sock in a new temporary folder and serves at once
  ~TestMux();  // stops serving, closes every connection, removes the folder
  TestMux(const TestMux&) = delete;
  TestMux& operator=(const TestMux&) = delete;

  [[nodiscard]] const std::filesystem::path& socket_path() const;
  [[nodiscard]] const std::filesystem::path& folder() const;

  // Scripts. A one-shot script answers the next call of the method only
  // (queued, oldest first); a standing script answers every call until
  // cleared. One-shot scripts win over the standing one, which wins over the
  // built-in handler. A method without a handler or a script gets the error
  // "unknown_method".
  void script(std::string method, MuxReply reply);
  void script_once(std::string method, MuxReply reply);
  void clear_script(std::string_view method);
  void clear_scripts();

  // Built-in state. Panes are multiplexer pane objects ("pane_id",
  // "workspace_id", "agent_status", "agent", "cwd", ...).
  void set_version(std::string version);            // snapshot "version"; "0.0-test" at first
  void set_panes(std::vector<Json> panes);
  void upsert_pane(Json pane);                      // by "pane_id"
  void remove_pane(std::string_view pane_id);
  void set_status(std::string_view pane_id, std::string status);  // "agent_status"
  void set_workspaces(std::vector<Json> workspaces);
  // The screen text of a pane; the revision goes up by 1 on each change.
  void set_screen(std::string_view pane_id, std::string text);
  // The screen read byte for byte from a file (a captured terminal of many
  // lines); an error text, and the screen untouched, when it cannot be read.
  [[nodiscard]] std::expected<void, std::string> set_screen_file(std::string_view pane_id,
                                                                 const std::filesystem::path& file);
  void set_integrations(std::vector<Json> entries);
  // Whether a terminal shows the multiplexer; without one,
  // client.window_title.set answers {"reason":"no_foreground_client"}.
  void set_foreground_client(bool present);
  [[nodiscard]] std::vector<Json> panes() const;
  [[nodiscard]] std::uint64_t revision(std::string_view pane_id) const;

  // Events, sent to every open subscription as {"data":..,"event":..} lines.
  void push_event(std::string event, Json data);
  void push_line(std::string raw_bytes);  // verbatim, to every subscription
  [[nodiscard]] std::size_t subscriber_count() const;
  [[nodiscard]] bool wait_for_subscribers(std::size_t n, std::chrono::milliseconds timeout) const;
  void drop_subscribers();  // closes every subscription connection
  // Acknowledge events.subscribe (default) or leave it unanswered.
  void set_ack_subscriptions(bool ack);

  // Recorded requests, in arrival order.
  [[nodiscard]] std::vector<MuxRequest> requests() const;
  [[nodiscard]] std::vector<MuxRequest> requests_for(std::string_view method) const;
  [[nodiscard]] std::size_t request_count(std::string_view method) const;
  // Waits until `count` requests of the method came in; false on time-out.
  [[nodiscard]] bool wait_for_requests(std::string_view method, std::size_t count,
                                       std::chrono::milliseconds timeout) const;
  void clear_requests();

  // Connections whose server side is not yet released (its socket closed and
  // its thread joined); a client that closes its sockets brings this to 0.
  [[nodiscard]] std::size_t open_connections() const;
  [[nodiscard]] bool wait_for_open_connections(std::size_t n, std::chrono::milliseconds timeout) const;
  [[nodiscard]] std::size_t accepted_connections() const;
  // Until `n` connections were accepted in all: a client's connect returns
  // while its connection still waits in the listener's backlog, where it is
  // not yet open.
  [[nodiscard]] bool wait_for_accepted_connections(std::size_t n, std::chrono::milliseconds timeout) const;

  // Stops accepting and closes everything (the destructor does this too);
  // afterwards a client's connect fails.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovik::testing
