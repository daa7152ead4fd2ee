// The phone server over real HTTP on 127.0.0.1: every route with its status
// and text, the token's three ways in, the limits on connections, header
// lines, body and time, and a clean stop.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/remote/phone_server.h"
#include "tests/support/http_client.h"
#include "tests/support/hostile_peers.h"

namespace trovik {
namespace {

using namespace std::chrono_literals;
using testing::http_exchange;
using testing::http_get;
using testing::http_post;
using testing::stingy_connection;
using testing::TestConnection;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kAsk = "00ff00ff00ff00ff";

PhoneServer start_server(std::string token = std::string(kToken), PhoneServerOptions options = {}) {
  auto server = PhoneServer::start("127.0.0.1:0", std::move(token), "127.0.0.1", options);
  if (!server) ADD_FAILURE() << server.error();
  return std::move(*server);
}

std::vector<PhoneAction> drain(PhoneServer& server) {
  std::vector<PhoneAction> out;
  while (auto got = server.actions().try_recv()) out.push_back(std::move(*got));
  return out;
}

std::string token_header() { return "X-Token: " + std::string(kToken) + "\r\n"; }
std::string with_token(std::string_view json_members) {
  return "{\"t\":\"" + std::string(kToken) + "\"" + (json_members.empty() ? "" : ",") + std::string(json_members) + "}";
}

struct RouteCase {
  std::string name;
  std::string request;
  std::string status;
  std::string body;                     // exact, unless empty
  std::optional<PhoneAction> action;    // what the main thread receives
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

std::vector<RouteCase> route_cases() {
  const std::string t(kToken);
  const std::string ok = R"({"ok":true})";
  const std::string not_found = "no such thing";
  const std::string wrong = "wrong or missing token";
  const std::string bad_key = "not a key the phone may press, or no question with it";
  const std::string bad_prompt = "no pane, or the prompt is too long";
  const std::string bad_start = "not an agent kind, a folder or a prompt the phone may send";
  std::string text_4000, text_4001;
  for (int i = 0; i < 4000; ++i) text_4000 += "\xc3\xa9";  // é: characters, not bytes, are counted
  text_4001 = text_4000 + "e";
  const std::string pane_64(64, 'p'), pane_65(65, 'p');
  return {
      {"page_without_token", http_get("/?t=anything"), "200 OK", "", std::nullopt},
      {"index_html", http_get("/index.html"), "404 Not Found", not_found, std::nullopt},
      {"herd_without_token", http_get("/api/herd"), "401 Unauthorized", wrong, std::nullopt},
      {"herd_wrong_token", http_get("/api/herd?t=" + t.substr(1) + "0"), "401 Unauthorized", wrong, std::nullopt},
      {"herd_short_token", http_get("/api/herd?t=" + t.substr(1)), "401 Unauthorized", wrong, std::nullopt},
      {"herd_query_token", http_get("/api/herd?t=" + t), "200 OK", "{}", std::nullopt},
      {"herd_query_token_later", http_get("/api/herd?x=1&t=" + t + "&t=zz"), "200 OK", "{}", std::nullopt},
      {"herd_token_not_decoded", http_get("/api/herd?t=%30" + t.substr(1)), "401 Unauthorized", wrong, std::nullopt},
      {"herd_header_token", http_get("/api/herd", "x-TOKEN:   " + t + "  \r\n"), "200 OK", "{}", std::nullopt},
      {"herd_header_token_case_kept", http_get("/api/herd", "X-Token: " + t.substr(0, 31) + "F\r\n"),
       "401 Unauthorized", wrong, std::nullopt},
      {"get_ignores_body_token", "GET /api/herd HTTP/1.1\r\nContent-Length: " + std::to_string(with_token("").size()) +
                                     "\r\n\r\n" + with_token(""),
       "401 Unauthorized", wrong, std::nullopt},
      {"api_too_short", http_get("/api"), "404 Not Found", not_found, std::nullopt},
      {"api_prefix_only", http_get("/api/"), "401 Unauthorized", wrong, std::nullopt},
      {"get_keys", http_get("/api/keys?t=" + t), "404 Not Found", not_found, std::nullopt},
      {"post_herd", http_post("/api/herd", with_token("")), "404 Not Found", not_found, std::nullopt},
      {"post_unknown", http_post("/api/other", with_token("")), "404 Not Found", not_found, std::nullopt},
      {"put_herd", "PUT /api/herd?t=" + t + " HTTP/1.1\r\n\r\n", "404 Not Found", not_found, std::nullopt},
      {"post_page", http_post("/", "{}"), "404 Not Found", not_found, std::nullopt},
      {"no_method", "\r\n\r\n", "404 Not Found", not_found, std::nullopt},
      {"path_case_sensitive", http_get("/API/herd?t=" + t), "404 Not Found", not_found, std::nullopt},
      // keys
      {"keys", http_post("/api/keys", with_token(R"("pane":"w1:p1","key":"1","ask":"00ff00ff00ff00ff")")), "200 OK",
       ok, PhoneAction{PhoneAction::Keys{"w1:p1", "1", std::string(kAsk)}}},
      {"keys_enter_by_header", http_post("/api/keys", R"({"pane":"w1:p1","key":"enter","ask":"00ff00ff00ff00ff"})",
                                         token_header()),
       "200 OK", ok, PhoneAction{PhoneAction::Keys{"w1:p1", "enter", std::string(kAsk)}}},
      {"keys_zero", http_post("/api/keys", with_token(R"("pane":"w1","key":"0","ask":"00ff00ff00ff00ff")")),
       "400 Bad Request", bad_key, std::nullopt},
      {"keys_ten", http_post("/api/keys", with_token(R"("pane":"w1","key":"10","ask":"00ff00ff00ff00ff")")),
       "400 Bad Request", bad_key, std::nullopt},
      {"keys_capital_enter", http_post("/api/keys", with_token(R"("pane":"w1","key":"Enter","ask":"00ff00ff00ff00ff")")),
       "400 Bad Request", bad_key, std::nullopt},
      {"keys_upper_hex_ask", http_post("/api/keys", with_token(R"("pane":"w1","key":"1","ask":"00FF00FF00FF00FF")")),
       "400 Bad Request", bad_key, std::nullopt},
      {"keys_no_ask", http_post("/api/keys", with_token(R"("pane":"w1","key":"1")")), "400 Bad Request", bad_key,
       std::nullopt},
      {"keys_empty_pane", http_post("/api/keys", with_token(R"("pane":"","key":"1","ask":"00ff00ff00ff00ff")")),
       "400 Bad Request", bad_key, std::nullopt},
      // prompt
      {"prompt_4000_chars", http_post("/api/prompt", with_token("\"pane\":\"" + pane_64 + "\",\"text\":\"" + text_4000 + "\"")),
       "200 OK", ok, PhoneAction{PhoneAction::Prompt{pane_64, text_4000}}},
      {"prompt_4001_chars", http_post("/api/prompt", with_token("\"pane\":\"w1\",\"text\":\"" + text_4001 + "\"")),
       "400 Bad Request", bad_prompt, std::nullopt},
      {"prompt_pane_65_bytes", http_post("/api/prompt", with_token("\"pane\":\"" + pane_65 + "\",\"text\":\"hi\"")),
       "400 Bad Request", bad_prompt, std::nullopt},
      {"prompt_not_json", http_post("/api/prompt", "pane=w1&text=hi", token_header()), "400 Bad Request", bad_prompt,
       std::nullopt},
      // close
      {"close", http_post("/api/close", with_token(R"("pane":"w1","confirm":true)")), "200 OK", ok,
       PhoneAction{PhoneAction::Close{"w1"}}},
      {"close_confirm_text", http_post("/api/close", with_token(R"("pane":"w1","confirm":"true")")), "400 Bad Request",
       "no pane, or not confirmed", std::nullopt},
      {"close_unconfirmed", http_post("/api/close", with_token(R"("pane":"w1","confirm":false)")), "400 Bad Request",
       "no pane, or not confirmed", std::nullopt},
      // start
      {"start_without_prompt", http_post("/api/start", with_token(R"("kind":"codex","folder":"/src/api")")), "200 OK",
       ok, PhoneAction{PhoneAction::Start{"codex", "/src/api", ""}}},
      {"start_with_prompt", http_post("/api/start", with_token(R"("kind":"claude","folder":" ~/x ","prompt":"go")")),
       "200 OK", ok, PhoneAction{PhoneAction::Start{"claude", " ~/x ", "go"}}},
      {"start_prompt_number", http_post("/api/start", with_token(R"("kind":"claude","folder":"/a","prompt":5)")),
       "400 Bad Request", bad_start, std::nullopt},
      {"start_unknown_kind", http_post("/api/start", with_token(R"("kind":"Claude","folder":"/a")")), "400 Bad Request",
       bad_start, std::nullopt},
      {"start_blank_folder", http_post("/api/start", with_token(R"("kind":"claude","folder":"  ")")), "400 Bad Request",
       bad_start, std::nullopt},
      {"start_control_in_folder", http_post("/api/start", with_token(R"("kind":"claude","folder":"/a\u0085b")")),
       "400 Bad Request", bad_start, std::nullopt},
      // undo, stop, seen
      {"undo", http_post("/api/undo", with_token(R"("pane":"w1")")), "200 OK", ok, PhoneAction{PhoneAction::Undo{"w1"}}},
      {"undo_no_pane", http_post("/api/undo", with_token("")), "400 Bad Request", "no pane", std::nullopt},
      {"stop", http_post("/api/stop", with_token(R"("pane":"w1")")), "200 OK", ok, PhoneAction{PhoneAction::Stop{"w1"}}},
      {"stop_pane_number", http_post("/api/stop", with_token(R"("pane":7)")), "400 Bad Request", "no pane", std::nullopt},
      {"seen", http_post("/api/seen", with_token(R"("pane":"w1")")), "200 OK", ok, PhoneAction{PhoneAction::Seen{"w1"}}},
      {"seen_empty_body", http_post("/api/seen?t=" + t, ""), "200 OK", ok, std::nullopt},
      {"seen_without_token", http_post("/api/seen", R"({"pane":"w1"})"), "401 Unauthorized", wrong, std::nullopt},
  };
}

class Routes : public ::testing::TestWithParam<RouteCase> {
 protected:
  static void SetUpTestSuite() { server_ = new PhoneServer(start_server()); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static PhoneServer* server_;
};
PhoneServer* Routes::server_ = nullptr;

TEST_P(Routes, AnswerAndAction) {
  const RouteCase& c = GetParam();
  drain(*server_);
  const auto r = http_exchange(server_->port(), c.request);
  ASSERT_TRUE(r) << "no whole answer";
  EXPECT_EQ(r->status, c.status);
  if (!c.body.empty()) {
    EXPECT_EQ(r->body, c.body);
  }
  EXPECT_EQ(r->headers.at("cache-control"), "no-store");
  EXPECT_EQ(r->headers.at("connection"), "close");
  EXPECT_EQ(r->headers.at("referrer-policy"), "no-referrer");
  EXPECT_EQ(r->headers.at("x-content-type-options"), "nosniff");
  EXPECT_EQ(r->headers.at("x-frame-options"), "DENY");
  const std::string type = r->headers.at("content-type");
  if (c.status == "200 OK") {
    EXPECT_EQ(type, c.name.starts_with("page") ? "text/html; charset=utf-8" : "application/json");
  } else {
    EXPECT_EQ(type, "text/plain");
  }
  const auto actions = drain(*server_);
  if (c.action) {
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_TRUE(actions[0] == *c.action);
  } else {
    EXPECT_TRUE(actions.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Phone, Routes, ::testing::ValuesIn(route_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(PhoneServer, PageAllowsOnlyItsOwnInlineCode) {
  PhoneServer server = start_server();
  const auto a = http_exchange(server.port(), http_get("/"));
  const auto b = http_exchange(server.port(), http_get("/"));
  ASSERT_TRUE(a && b);
  const std::string& csp = a->headers.at("content-security-policy");
  const std::size_t at = csp.find("'nonce-");
  ASSERT_NE(at, std::string::npos) << csp;
  const std::string nonce = csp.substr(at + 7, csp.find('\'', at + 7) - at - 7);
  EXPECT_NE(a->body.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
  EXPECT_NE(a->body.find("<style nonce=\"" + nonce + "\">"), std::string::npos);
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self'"), std::string::npos);
  EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe"), std::string::npos);
  EXPECT_NE(b->headers.at("content-security-policy"), csp) << "a new nonce per answer";
  // Self-contained: nothing is fetched from another place.
  for (std::string_view outside : {"http://", "https://", "//cdn", "<link ", " src="}) {
    EXPECT_EQ(a->body.find(outside), std::string::npos) << outside;
  }
}

TEST(PhoneServer, ServesTheInboxAsPublished) {
  PhoneServer server = start_server();
  EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(server.port()) + "/?t=" + std::string(kToken));
  EXPECT_EQ(server.bound(), "127.0.0.1:" + std::to_string(server.port()));
  server.inbox().set(R"({"agents":[]})");
  const auto r = http_exchange(server.port(), http_get("/api/herd?t=" + std::string(kToken)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"agents":[]})");
}

TEST(PhoneServer, EmptyTokenAuthorisesNothing) {
  PhoneServer server = start_server("");
  for (const std::string& request : {http_get("/api/herd?t="), http_get("/api/herd", "X-Token: \r\n"),
                                     http_post("/api/seen", R"({"t":"","pane":"w1"})")}) {
    const auto r = http_exchange(server.port(), request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "401 Unauthorized") << request;
  }
  EXPECT_TRUE(drain(server).empty());
}

TEST(PhoneServer, BindFailuresAreTexts) {
  PhoneServer first = start_server();
  const auto taken = PhoneServer::start("127.0.0.1:" + std::to_string(first.port()), "x", "127.0.0.1");
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().find("(os error 98)"), std::string::npos) << taken.error();
  const auto unresolved = PhoneServer::start("no-such-host.invalid:7373", "x", "127.0.0.1");
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error(), "could not resolve to any addresses");
}

std::string headers(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "X-Filler-" + std::to_string(i) + ": a\r\n";
  return out;
}

TEST(PhoneServer, SixtyThreeHeaderLinesAreServedSixtyFourAreTooMuch) {
  PhoneServer server = start_server();
  // With Host and X-Token: 63 lines, then 64.
  const auto served = http_exchange(server.port(), http_get("/api/herd", headers(61) + token_header()));
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, "200 OK");
  const auto refused = http_exchange(server.port(), http_get("/api/herd", headers(62) + token_header()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, "431 Request Header Fields Too Large");
  EXPECT_EQ(refused->body, "too much");
  // A line longer than 8192 bytes is taken in pieces, each counting as a line.
  const auto long_line = http_exchange(server.port(), http_get("/api/herd", headers(60) + "X-Long: " +
                                                                                std::string(20000, 'a') + "\r\n"));
  ASSERT_TRUE(long_line);
  EXPECT_EQ(long_line->status, "431 Request Header Fields Too Large");
}

TEST(PhoneServer, RefusedClientStillReadsItsAnswer) {
  // Bytes sent after the refused line are drained before the close, so the
  // client reads the 431 rather than a reset.
  PhoneServer server = start_server();
  const auto r = http_exchange(server.port(), http_get("/", headers(64) + headers(1500)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "431 Request Header Fields Too Large");
}

TEST(PhoneServer, BodyBeyond65536BytesIsNeverRead) {
  PhoneServer server = start_server();
  std::string json = with_token(R"("pane":"w1","text":"hi")");
  json.resize(65536, ' ');  // a whole JSON text in the first 65536 bytes
  const std::string body = json + std::string(100000 - 65536, '!');
  const auto r = http_exchange(server.port(), http_post("/api/prompt", body));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "200 OK");
  const auto actions = drain(server);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_TRUE((actions[0] == PhoneAction{PhoneAction::Prompt{"w1", "hi"}}));
}

TEST(PhoneServer, BrokenRequestsCloseWithoutAnswer) {
  PhoneServer server = start_server(std::string(kToken), {.request_deadline = 800ms, .receive_wait = 5000ms});
  struct Case {
    std::string name, request;
  } cases[] = {
      {"bad_utf8_request_line", "GET /\xff HTTP/1.1\r\n\r\n"},
      {"bad_utf8_header", "GET / HTTP/1.1\r\nX-A: \xc3\x28\r\n\r\n"},
      {"short_body", "POST /api/seen HTTP/1.1\r\nContent-Length: 50\r\n\r\n{}"},
  };
  for (const Case& c : cases) {
    TestConnection conn(server.port());
    ASSERT_TRUE(conn.send(c.request));
    if (c.name == "short_body") {
      // The rest never comes: the handler waits out the deadline, then closes.
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(conn.read_all(), "") << c.name;
      EXPECT_GE(std::chrono::steady_clock::now() - started, 700ms);
    } else {
      EXPECT_EQ(conn.read_all(), "") << c.name;
    }
  }
}

TEST(PhoneServer, IdleClientIsCutAfterOneReceiveWait) {
  PhoneServer server = start_server(std::string(kToken), {.request_deadline = 10000ms, .receive_wait = 300ms});
  TestConnection conn(server.port());
  ASSERT_TRUE(conn.send("GET / HTTP/1.1\r\n"));
  EXPECT_EQ(conn.read_all(5000ms), "");
}

// A connection that never sends a byte is closed once the request's time is
// up, counted from when it came.
TEST(PhoneServer, ASilentClientIsClosedWhenTheRequestsTimeIsUp) {
  PhoneServer server = start_server(std::string(kToken), {.request_deadline = 800ms, .receive_wait = 5000ms});
  const auto started = std::chrono::steady_clock::now();
  TestConnection silent(server.port());
  ASSERT_TRUE(silent.connected());
  EXPECT_EQ(silent.read_all(20s), "");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 700ms);
  EXPECT_EQ(server.live_connections(), 0u);
}

// The real limits: a client that trickles its headers, and one that sends
// nothing at all, are cut at 10 s.
TEST(PhoneServer, SlowAndSilentClientsAreCutAtTenSeconds) {
  PhoneServer server = start_server();
  // The server's clock may start before the connect returns here.
  const auto started = std::chrono::steady_clock::now();
  TestConnection silent(server.port());
  TestConnection conn(server.port());
  ASSERT_TRUE(silent.connected());
  ASSERT_TRUE(conn.send("GET /api/herd HTTP/1.1\r\n"));
  std::string answer;
  for (int i = 0; i < 40; ++i) {
    if (!conn.send("X-Slow: " + std::to_string(i) + "\r\n")) break;
    if (auto got = conn.read_all(500ms)) {
      answer = *got;
      break;
    }
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 10s);
  EXPECT_LT(took, 25s);
  // Cut while waiting for a line, or refused once the time was up between lines.
  EXPECT_TRUE(answer.empty() || answer.find("431 Request Header Fields Too Large") != std::string::npos) << answer;

  EXPECT_EQ(silent.read_all(30s), "");
  const auto silent_took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(silent_took, 10s);
  EXPECT_LT(silent_took, 20s) << "the silent one waited beyond its time";
}

// Asks `done` every few milliseconds until it holds or `until` has passed;
// whether it held. Thread and descriptor counts and the live count have no
// event to wait on.
bool holds_by(std::chrono::steady_clock::time_point until, const std::function<bool()>& done) {
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool wait_for_live(const PhoneServer& server, std::size_t n) {
  return holds_by(std::chrono::steady_clock::now() + 20s, [&] { return server.live_connections() == n; });
}

// Every slot taken by a request still arriving: a new connection takes the
// place of the oldest of them, and the count never passes 32.
TEST(PhoneServer, ThirtyThirdConnectionTakesThePlaceOfTheOldestUnfinishedRequest) {
  PhoneServer server = start_server();
  std::vector<TestConnection> held;
  for (std::size_t i = 0; i < kMaxPhoneConnections; ++i) {
    held.emplace_back(server.port());
    ASSERT_TRUE(held.back().send("GET /api/herd HTTP/1.1\r\n"));
    ASSERT_TRUE(wait_for_live(server, i + 1));  // accepted in this order
  }
  const auto next = http_exchange(server.port(), http_get("/api/herd?t=" + std::string(kToken)));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, "200 OK");
  EXPECT_EQ(held.front().read_all(5s), "");  // the oldest was closed unanswered
  EXPECT_LE(server.live_connections(), kMaxPhoneConnections);

  // The others are still served once they finish.
  ASSERT_TRUE(held.back().send("X-Token: " + std::string(kToken) + "\r\n\r\n"));
  const auto finished = testing::parse_response(held.back().read_all().value_or(""));
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->status, "200 OK");
}

// The names in a folder, "." and ".." left out.
std::set<std::string> entries(const char* dir) {
  std::set<std::string> out;
  if (DIR* d = ::opendir(dir)) {
    while (const dirent* e = ::readdir(d)) out.insert(e->d_name);
    ::closedir(d);
  }
  out.erase(".");
  out.erase("..");
  return out;
}

// A thread started and joined: the ThreadSanitizer runtime starts a thread
// of its own, for good, with the first thread a process starts.
bool one_thread_was_started() {
  std::thread([] {}).join();
  return true;
}

// The process's threads and descriptors, to see that a server leaves none
// behind. Servers end their threads on their own time after the drop, so
// those of earlier tests may still be ending when one is taken. Any thread
// that a runtime starts with the first thread is there by then, also when the
// test runs first.
struct Resting {
  bool started = one_thread_was_started();
  std::set<std::string> threads = entries("/proc/self/task");
  std::set<std::string> fds = entries("/proc/self/fd");
};

// No thread and no descriptor beyond those at rest.
bool threads_within(const Resting& resting) {
  return std::ranges::includes(resting.threads, entries("/proc/self/task"));
}
bool within(const Resting& resting) {
  return threads_within(resting) && std::ranges::includes(resting.fds, entries("/proc/self/fd"));
}

// The first line of a file under /proc, or "" when there is none.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// What is left beyond `resting`: each thread with the system call it waits in
// (its number and arguments), each descriptor with what it stands for.
std::string left_beyond(const Resting& resting) {
  std::string text;
  for (const std::string& task : entries("/proc/self/task")) {
    if (resting.threads.contains(task)) continue;
    text += fmt::format("\n  thread {} in call: {}", task, first_line("/proc/self/task/" + task + "/syscall"));
  }
  for (const std::string& fd : entries("/proc/self/fd")) {
    if (resting.fds.contains(fd)) continue;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/proc/self/fd/" + fd, ec);
    text += fmt::format("\n  descriptor {}: {}", fd, target.string());
  }
  return text;
}

// Waits until nothing beyond `resting` is left.
::testing::AssertionResult back_to(const Resting& resting) {
  if (holds_by(std::chrono::steady_clock::now() + 20s, [&] { return within(resting); })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "left after 20 s:" << left_beyond(resting);
}

// A connection from `from` (a loopback address) to the server.
TestConnection connect_from(const char* from, std::uint16_t port) { return TestConnection(port, from); }

// Thirty-two connections from another address that each send one byte per
// tick and reopen as soon as they are closed hold every slot; a phone with
// the token must still be answered, every time.
TEST(PhoneServer, SlowSocketsDoNotKeepThePhoneOut) {
  PhoneServer server = start_server(std::string(kToken), {.request_deadline = 2000ms, .receive_wait = 800ms});
  std::atomic<bool> attacking{true};
  std::atomic<std::size_t> opened{0};
  std::thread attacker([&] {
    std::vector<std::optional<TestConnection>> slow(kMaxPhoneConnections);
    while (attacking) {
      for (auto& c : slow) {
        if (c && !c->closed_by_peer()) {
          (void)c->send("x");
          continue;
        }
        c.emplace(connect_from("127.0.0.2", server.port()));
        if (c->connected() && c->send("G")) ++opened;
      }
      // The attacker's own pace: a byte per connection per tick.
      pollfd none{-1, 0, 0};
      (void)::poll(&none, 1, 300);
    }
  });
  std::size_t answered = 0;
  const std::size_t asked = 15;
  for (std::size_t i = 0; i < asked; ++i) {
    // Each request comes while the attacker holds every slot again.
    ASSERT_TRUE(wait_for_live(server, kMaxPhoneConnections));
    const auto r = http_exchange(server.port(), http_get("/api/herd?t=" + std::string(kToken)));
    answered += r && r->status == "200 OK";
    EXPECT_LE(server.live_connections(), kMaxPhoneConnections);
  }
  const std::size_t attacks = opened;
  attacking = false;
  attacker.join();
  EXPECT_EQ(answered, asked);
  EXPECT_GT(attacks, kMaxPhoneConnections);  // the attacker did reopen
}

// Forty connections from another address that never read their answer and a
// hundred that trickle their requests, each opened anew as soon as it can be:
// a phone asking five times a second, half of its requests in two pieces, is
// still answered. bench_phone_hostile runs the same for longer and times it.
TEST(PhoneServer, PeersThatStallOrTrickleDoNotKeepThePhoneOut) {
  const Resting resting;
  {
    PhoneServer server = start_server();
    // The inbox is longer than the server can queue toward a stalled peer.
    server.inbox().set(std::string(256 << 10, 'i'));
    const std::string herd = http_get("/api/herd?t=" + std::string(kToken));
    testing::HostilePeers peers({.port = server.port(), .stalled_request = herd, .stalled_reopen = 2000ms});
    ASSERT_TRUE(wait_for_live(server, kMaxPhoneConnections));  // the peers hold every slot
    const auto asks = testing::ask_as_a_phone({.port = server.port(), .request = herd, .asks = 20});
    std::size_t answered[2] = {0, 0};
    for (const testing::PhoneAsk& ask : asks) answered[ask.split] += ask.answered;
    EXPECT_GE(answered[0], 9u) << "of 10 requests sent whole";
    EXPECT_GE(answered[1], 9u) << "of 10 requests sent in two pieces";
    EXPECT_LE(server.live_connections(), kMaxPhoneConnections);
    EXPECT_GT(peers.opened(), 140u) << "the peers came back";
  }
  EXPECT_TRUE(back_to(resting));
}

// A phone whose token comes only after its connection has a place shows it
// then: newcomers from many addresses, which push out one another oldest
// first, leave its answer alone.
TEST(PhoneServer, ATokenShownAfterTheConnectKeepsThePlace) {
  PhoneServer server = start_server(std::string(kToken), {.request_deadline = 60s, .receive_wait = 60s});
  server.inbox().set(std::string(1 << 20, 'i'));  // longer than the server can queue toward the phone
  const std::string unfinished = "GET / HTTP/1.1\r\n";
  std::vector<TestConnection> held;
  for (std::size_t i = 0; i < kMaxPhoneConnections; ++i) {
    held.push_back(connect_from("127.0.0.2", server.port()));
    ASSERT_TRUE(held.back().send(unfinished));
    ASSERT_TRUE(wait_for_live(server, i + 1));  // accepted in this order
  }
  // A small window and the usual segments: the answer stays in flight.
  TestConnection phone(server.port(), nullptr, 4096, 1460);
  const std::string request = http_get("/api/herd?t=" + std::string(kToken));
  ASSERT_TRUE(phone.send(request.substr(0, 1)));  // weighed by its first byte, which shows no token
  ASSERT_EQ(held.front().read_all(20s), "");      // the phone has its place, its token not shown yet
  ASSERT_TRUE(phone.send(request.substr(1)));
  ASSERT_TRUE(phone.wait_readable(20s));  // the request was read and its answer has begun

  // The first 31 newcomers push out the rest of 127.0.0.2's; from then on
  // every address holds one place and the oldest goes, the phone's aside.
  std::vector<TestConnection> newcomers;
  for (int i = 1; i <= 40; ++i) {
    const std::string from = "127.0.1." + std::to_string(i);
    newcomers.push_back(connect_from(from.c_str(), server.port()));
    ASSERT_TRUE(newcomers.back().send(unfinished));
  }
  for (std::size_t i = 0; i <= 8; ++i) EXPECT_EQ(newcomers[i].read_all(20s), "") << "newcomer " << i;
  const auto answer = testing::parse_response(phone.read_all().value_or(""));
  ASSERT_TRUE(answer) << "the phone's answer was cut";
  EXPECT_EQ(answer->status, "200 OK");
}

// How many of a phone's asks got their whole answer, and each ask told.
std::ptrdiff_t answered(const std::vector<testing::PhoneAsk>& asks) {
  return std::ranges::count_if(asks, [](const testing::PhoneAsk& ask) { return ask.answered; });
}
std::string told(const std::vector<testing::PhoneAsk>& asks) {
  std::string text;
  for (const testing::PhoneAsk& ask : asks) {
    text += fmt::format(" {}:{}B/{:.2f}s", ask.answered ? "whole" : "cut", ask.bytes, ask.seconds);
  }
  return text;
}

// Sixty-four addresses open 1,500 connections a second, each with a request
// that never ends, so that every place turns over within a few tens of
// milliseconds. A phone whose request line carries the token keeps its place
// all the same: one that reads a long inbox slowly gets every answer whole,
// and one that asks often is answered. bench_phone_hostile runs the same for
// longer and times it.
TEST(PhoneServer, AFloodFromManyAddressesDoesNotKeepThePhoneOut) {
  const Resting resting;
  {
    PhoneServer server = start_server();
    server.inbox().set(std::string(120 << 10, 'i'));
    const std::string herd = http_get("/api/herd?t=" + std::string(kToken));
    testing::HostilePeers peers(
        {.port = server.port(), .stalled_readers = 0, .tricklers = 0, .flood_addresses = 64, .flood_rate = 1500});
    ASSERT_TRUE(wait_for_live(server, kMaxPhoneConnections));  // the flood holds every place
    std::vector<testing::PhoneAsk> slow;
    std::thread slow_phone([&] {
      slow = testing::ask_as_a_phone({.port = server.port(), .request = herd, .asks = 4, .interval = 700ms,
                                      .pieces = testing::Pieces::whole, .read_rate = 200 << 10});
    });
    const auto quick = testing::ask_as_a_phone(
        {.port = server.port(), .request = herd, .asks = 100, .interval = 20ms, .pieces = testing::Pieces::whole});
    slow_phone.join();
    EXPECT_EQ(answered(slow), 4) << "of 4 long answers read slowly:" << told(slow);
    EXPECT_GE(answered(quick), 99) << "of 100 requests";
    EXPECT_LE(server.live_connections(), kMaxPhoneConnections);
    EXPECT_GT(peers.opened(), 10 * kMaxPhoneConnections) << "the flood came back many times over";
  }
  EXPECT_TRUE(back_to(resting));
}

// The process's open-file limit (ulimit -n) lowered to `files` while this
// lives; left as it is with 0.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t files) {
    if (files == 0 || ::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(files, saved_.rlim_cur);
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~OpenFileLimit() {
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

// A phone whose browser opens its connection a little before it sends the
// request, or whose machine is busy between the two, is weighed by what it
// sends once it sends it: a flood from sixty-four addresses, whether its
// connections send a request that never ends or nothing at all, never keeps
// it out while it is silent, also where the open-file limit is low. The flood
// runs in a process of its own, so that only the server's descriptors count
// against that limit. bench_phone_hostile gives the figures.
TEST(PhoneServer, APhoneThatSpeaksLateIsWeighedByWhatItSays) {
  struct Case {
    const char* name;
    testing::Flood flood;
    std::chrono::milliseconds late;
    std::size_t asks;
    rlim_t open_files = 0;  // the server's limit; 0 for the one the test runs with
  } cases[] = {
      {"requests that never end, 50 ms", testing::Flood::unending_requests, 50ms, 10},
      {"silence, 50 ms", testing::Flood::silence, 50ms, 10},
      {"requests that never end, 500 ms", testing::Flood::unending_requests, 500ms, 4},
      {"silence, 500 ms", testing::Flood::silence, 500ms, 4},
      {"silence under 256 open files, 50 ms", testing::Flood::silence, 50ms, 10, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Resting resting;
    {
      const OpenFileLimit limit(c.open_files);
      PhoneServer server = start_server();
      server.inbox().set(std::string(120 << 10, 'i'));
      const std::string herd = http_get("/api/herd?t=" + std::string(kToken));
      testing::HostilePeers peers({.port = server.port(),
                                   .stalled_readers = 0,
                                   .tricklers = 0,
                                   .flood_addresses = 64,
                                   .flood_rate = 1500,
                                   .flood = c.flood},
                                  testing::PeersIn::a_child_process);
      ASSERT_TRUE(peers.running());
      // The flood has come back many times over before the phone asks.
      ASSERT_TRUE(holds_by(std::chrono::steady_clock::now() + 20s,
                           [&] { return peers.opened() > 10 * kMaxPhoneConnections; }));
      const auto asks = testing::ask_as_a_phone({.port = server.port(),
                                                 .request = herd,
                                                 .asks = c.asks,
                                                 .interval = c.late + 200ms,
                                                 .pieces = testing::Pieces::whole,
                                                 .send_after = c.late});
      EXPECT_EQ(answered(asks), std::ssize(asks)) << told(asks);
      EXPECT_LE(server.live_connections(), kMaxPhoneConnections);
    }
    EXPECT_TRUE(back_to(resting));
  }
}

TEST(PhoneServer, DroppingItEndsEveryThreadAndDescriptor) {
  const Resting resting;
  std::vector<TestConnection> held;
  {
    PhoneServer server = start_server();
    for (int i = 0; i < 5; ++i) {
      held.emplace_back(server.port());
      ASSERT_TRUE(held.back().send("GET /api/herd HTTP/1.1\r\n"));
    }
    holds_by(std::chrono::steady_clock::now() + 20s, [&] { return server.live_connections() >= 5; });
    ASSERT_EQ(server.live_connections(), 5u);
    const auto r = http_exchange(server.port(), http_get("/api/herd?t=" + std::string(kToken)));
    ASSERT_TRUE(r);
  }
  // The requests still arriving were cut, not left running.
  for (TestConnection& c : held) EXPECT_EQ(c.read_all(5s), "");
  held.clear();
  EXPECT_TRUE(back_to(resting));
}

// Peers that asked for the inbox and did not read it: dropping the server
// comes back while their answers are still in flight, and those are cut after
// a grace without anyone waiting for them. How soon it comes back is the
// scheduler's affair on a loaded machine; that it waited for no answer is
// seen by a peer that begins to read only once the drop is back: its whole
// answer still comes, where a cut before then would have ended it.
TEST(PhoneServer, DroppingItWaitsOnNoPeer) {
  for (const std::size_t peers : {std::size_t{5}, kMaxPhoneConnections}) {
    SCOPED_TRACE(std::to_string(peers) + " peers");
    const Resting resting;
    std::vector<TestConnection> stalled;
    std::optional<PhoneServer> server = start_server();
    const std::string inbox(1 << 20, 'i');
    server->inbox().set(inbox);
    // The first has a small window and the usual segments, so that it can
    // read its answer within the grace; the others let little through.
    stalled.emplace_back(server->port(), nullptr, 4096, 1460);
    while (stalled.size() < peers) stalled.push_back(stingy_connection(server->port()));
    for (TestConnection& c : stalled) ASSERT_TRUE(c.send(http_get("/api/herd?t=" + std::string(kToken))));
    for (TestConnection& c : stalled) ASSERT_TRUE(c.wait_readable(20s));  // every answer has begun
    ASSERT_EQ(server->live_connections(), peers);  // and none could be written whole

    const auto started = std::chrono::steady_clock::now();
    server.reset();
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    const auto answer = testing::parse_response(stalled.front().read_all().value_or(""));
    ASSERT_TRUE(answer) << "the answer was cut; dropping took " << took.count() << " s";
    EXPECT_EQ(answer->body, inbox);

    // Cut after the grace, long before the write limit would have ended them.
    EXPECT_TRUE(holds_by(started + 8s, [&] { return threads_within(resting); }));
    stalled.clear();
    EXPECT_TRUE(back_to(resting));
  }
}

// A server started again on the same port the moment the last one was dropped
// finds the port free, every time.
TEST(PhoneServer, DroppingItFreesItsPortAtOnce) {
  std::optional<PhoneServer> server = start_server();
  const std::string bind = "127.0.0.1:" + std::to_string(server->port());
  std::size_t failed = 0;
  std::string last_error;
  for (int i = 0; i < 300; ++i) {
    server.reset();
    auto again = PhoneServer::start(bind, std::string(kToken), "127.0.0.1");
    if (!again) {
      ++failed;
      last_error = again.error();
      again = PhoneServer::start("127.0.0.1:0", std::string(kToken), "127.0.0.1");  // to go on dropping one
      ASSERT_TRUE(again) << again.error();
    }
    server.emplace(std::move(*again));
  }
  EXPECT_EQ(failed, 0u) << last_error;
  // The last one serves.
  const auto r = http_exchange(server->port(), http_get("/api/herd?t=" + std::string(kToken)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "200 OK");
}

// Switching off cuts the requests still arriving at once, but a request
// already read gets its whole answer.
TEST(PhoneServer, StoppingLetsAnAnswerInFlightFinish) {
  std::optional<PhoneServer> server = start_server();
  const std::string big(8 << 20, 'b');
  server->inbox().set(big);
  TestConnection arriving(server->port());
  ASSERT_TRUE(arriving.send("GET /api/herd HTTP/1.1\r\n"));
  TestConnection reading(server->port(), nullptr, 4096);  // a small window: the answer cannot be sent at once
  ASSERT_TRUE(reading.send(http_get("/api/herd?t=" + std::string(kToken))));
  ASSERT_TRUE(reading.wait_readable(20s));  // the answer has begun
  server.reset();
  EXPECT_EQ(arriving.read_all(20s), "");  // the stop has come
  const auto answer = testing::parse_response(reading.read_all().value_or(""));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, "200 OK");
  EXPECT_EQ(answer->body.size(), big.size());
}

TEST(PhoneServer, ActionsAfterTheMainThreadLeftAreDropped) {
  PhoneServer server = start_server();
  { auto gone = std::move(server.actions()); }
  const auto r = http_exchange(server.port(), http_post("/api/undo", with_token(R"("pane":"w1")")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "200 OK");
}

}  // namespace
}  // namespace trovik
