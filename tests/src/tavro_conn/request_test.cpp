// One complete call against the test multiplexer over a real Unix socket:
// every outcome text, and which reply lines answer the call.

#include "src/platform/local_socket.h"
#include "src/tavro/conn.h"
#include "tests/src/tavro_conn/helpers.h"
#include "tests/support/test_mux.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

namespace trovik {
namespace {

using namespace std::chrono_literals;
using testing::MuxReply;
using testing::TestMux;

// What a call gives: its result, or an error of a kind with a text; every
// error here comes after the request was written, so it may have reached
// tavro.
struct ReplyCase {
  // Each case's name becomes its test's suffix through the naming lambda at the end of the
  // instantiation, so it must be letters, digits and underscores only.
  const char* name;
  // A factory, not a value: each test calls it, so every run scripts a freshly built reply.
  std::function<MuxReply()> reply;
  // Compared whole with the call's result, so an expected error must match in kind, text, code and
  // delivery.
  std::expected<Json, TavroError> want;
};

// Every expected error in the table is marked maybe_sent. The code defaults to empty because only
// refusals carry one; for example, the reply agent_not_ready with message "not yet" expects
// refused, "agent_not_ready: not yet", "agent_not_ready".
TavroError failed(TavroErrorKind kind, std::string text, std::string code = {}) {
  return {kind, std::move(text), std::move(code), Delivery::maybe_sent};
}

class RequestOutcome : public ::testing::TestWithParam<ReplyCase> {};

// Each case gets its own multiplexer, and its script decides how agent.read is answered on that
// socket.
TEST_P(RequestOutcome, GivesTheExpectedResultOrError) {
  TestMux mux;
  mux.script("agent.read", GetParam().reply());
  // The 1 s limit bounds the waiting cases. A quiet socket ends with "no answer yet", while lines
  // that keep arriving without the answer end with "agent.read: no answer in 1 s".
  const auto got = tavro_request_within(mux.socket_path(), "agent.read", Json{{"target", "w1:p1"}}, 1s);
  EXPECT_EQ(got, GetParam().want);
}

// Used both as the scripted result and as the expected value, so the result must come back
// unchanged.
const Json kPayload = Json{{"read", {{"revision", 3}, {"text", "x"}}}};

// The cases that expect an answer from raw bytes show that $ID is filled with the call's own id. A
// reply with neither result nor error gives null, and an error member gives refused even when it
// is null or has no text code, with "error" as the code and an empty message when the message is
// not text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestOutcome,
    ::testing::Values(
        ReplyCase{"result", [] { return MuxReply::ok(kPayload); }, kPayload},
        ReplyCase{"error_reply", [] { return MuxReply::fail("agent_not_ready", "not yet"); },
                  std::unexpected(failed(TavroErrorKind::refused, "agent_not_ready: not yet", "agent_not_ready"))},
        ReplyCase{"silence", [] { return MuxReply::silent(); }, std::unexpected(failed(TavroErrorKind::timed_out, "no answer yet"))},
        ReplyCase{"closed_after_reading", [] { return MuxReply::hang_up_now(); },
                  std::unexpected(failed(TavroErrorKind::down, "tavro closed the socket"))},
        ReplyCase{"invalid_utf8", [] { return MuxReply::raw_bytes("{\"id\":$ID,\"result\":\"\xff\"}\n"); },
                  std::unexpected(failed(TavroErrorKind::bad_reply, "stream did not contain valid UTF-8"))},
        ReplyCase{"lines_but_no_answer",
                  [] { return MuxReply::trickle_lines("{\"id\":\"other\",\"result\":1}\n", 20ms); },
                  std::unexpected(failed(TavroErrorKind::timed_out, "agent.read: no answer in 1 s"))},
        ReplyCase{"no_result_no_error", [] { return MuxReply::raw_bytes("{\"id\":$ID}\n"); }, Json()},
        ReplyCase{"null_result", [] { return MuxReply::ok(Json()); }, Json()},
        ReplyCase{"error_without_code", [] { return MuxReply::raw_bytes("{\"error\":{\"message\":\"m\"},\"id\":$ID}\n"); },
                  std::unexpected(failed(TavroErrorKind::refused, "error: m", "error"))},
        ReplyCase{"error_null", [] { return MuxReply::raw_bytes("{\"error\":null,\"id\":$ID,\"result\":1}\n"); },
                  std::unexpected(failed(TavroErrorKind::refused, "error: ", "error"))},
        ReplyCase{"error_code_not_text",
                  [] { return MuxReply::raw_bytes("{\"error\":{\"code\":7,\"message\":9},\"id\":$ID}\n"); },
                  std::unexpected(failed(TavroErrorKind::refused, "error: ", "error"))},
        ReplyCase{"reply_after_noise",
                  [] {
                    // Only the line with 7 answers the call. The blank line, the event, the line
                    // without an id, the array, the numeric id 1, the other string id and the
                    // non-JSON line are all passed over.
                    return MuxReply::ok(7)
                        .preceded_by("not json at all\n")
                        .preceded_by("{\"id\":\"trovik_2\",\"result\":\"wrong\"}\n")
                        .preceded_by("{\"id\":1,\"result\":\"numeric id\"}\n")
                        .preceded_by("[1,2]\n")
                        .preceded_by("{\"result\":\"no id\"}\n")
                        .preceded_by("{\"data\":{},\"event\":\"pane.created\"}\n")
                        .preceded_by("\n");
                  },
                  Json(7)},
        ReplyCase{"numeric_id_is_not_the_answer",
                  [] { return MuxReply::raw_bytes("{\"id\":1,\"result\":\"numeric\"}\n"); },
                  std::unexpected(failed(TavroErrorKind::timed_out, "no answer yet"))},
        ReplyCase{"slow_but_in_time", [] { return MuxReply::ok("late").after(100ms); }, Json("late")},
        ReplyCase{"last_line_without_newline",
                  [] { return MuxReply::raw_bytes("{\"id\":$ID,\"result\":5}").then_close(); }, Json(5)},
        ReplyCase{"closed_after_other_lines",
                  [] { return MuxReply::raw_bytes("{\"id\":\"x\",\"result\":5}\n").then_close(); },
                  std::unexpected(failed(TavroErrorKind::down, "tavro closed the socket"))}),
    [](const auto& info) { return std::string(info.param.name); });

// tavro_request takes its limit in whole seconds. Garbage arriving every 100 ms keeps the socket
// busy, so the time-out text names the method and "1 s".
TEST(Request, WholeSecondTimeOutNamesSeconds) {
  TestMux mux;
  mux.script("agent.start", MuxReply::trickle_lines("garbage\n", 100ms));
  const auto got = tavro_request(mux.socket_path(), "agent.start", Json::object(), 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), failed(TavroErrorKind::timed_out, "agent.start: no answer in 1 s"));
}

// A reply line without end is refused once it passes the cap, without
// waiting for the time-out.
TEST(Request, ALineOverTheCapIsABadReply) {
  TestMux mux;
  // One byte past the cap with no newline. Under the 60 s limit, a call that waited for the
  // time-out would take a minute, so a prompt bad_reply shows the cap is checked as bytes arrive.
  mux.script("agent.read", MuxReply::raw_bytes(std::string(kMaxTavroLine + 1, 'x')));
  const auto got = tavro_request_within(mux.socket_path(), "agent.read", Json::object(), 60s);
  EXPECT_EQ(got, std::unexpected(failed(TavroErrorKind::bad_reply, "a reply line longer than 64 MiB")));
}

// The result is ignored; only the line the multiplexer received matters. Keys are sorted at every
// depth, there are no spaces, and the id is trovik_1.
TEST(Request, SendsOneCompactSortedLineWithTheFirstId) {
  TestMux mux;
  const Json params = {{"target", "w1:p1"}, {"keys", {"1", "enter"}}, {"a", {{"z", 1}, {"b", 2}}}};
  (void)tavro_request_within(mux.socket_path(), "agent.send_keys", params, 1s);
  const auto reqs = mux.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].line,
            R"({"id":"trovik_1","method":"agent.send_keys","params":{"a":{"b":2,"z":1},"keys":["1","enter"],"target":"w1:p1"}})");
}

// Every call gets id trovik_1, and the connection numbers run 1, 2, 3, so ids are counted per
// connection and no connection is reused.
TEST(Request, EveryCallUsesAConnectionOfItsOwn) {
  TestMux mux;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tavro_request_within(mux.socket_path(), "ping", Json::object(), 1s));
  const auto reqs = mux.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (std::size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].id, "trovik_1");
    EXPECT_EQ(reqs[i].connection, i + 1);
  }
}

// Failures to connect are not_sent. The text is the OS error followed by the socket path in
// parentheses.
TEST(Request, UnreachableEndpointNamesErrorAndPath) {
  testing::TempDir dir;
  const auto missing = dir.path() / "tavro.sock";
  const TavroError nothing_there{TavroErrorKind::down,
                                 "No such file or directory (os error 2) (" + missing.string() + ")", {}, Delivery::not_sent};
  EXPECT_EQ(tavro_request_within(missing, "ping", Json::object(), 1s), std::unexpected(nothing_there));

  // A socket file that nobody listens on any more.
  const auto stale = dir.path() / "stale.sock";
  { auto listener = platform::LocalListener::bind(stale); ASSERT_TRUE(listener); }
  const TavroError nobody{TavroErrorKind::down, "Connection refused (os error 111) (" + stale.string() + ")", {},
                          Delivery::not_sent};
  EXPECT_EQ(tavro_request_within(stale, "ping", Json::object(), 1s), std::unexpected(nobody));

  // The multiplexer stopped.
  TestMux mux;
  // The path is kept before the stop, because the call is made after the multiplexer is gone.
  const auto path = mux.socket_path();
  mux.stop();
  // Only the kind and the delivery are checked here, not the text.
  const auto got = tavro_request_within(path, "ping", Json::object(), 1s);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, TavroErrorKind::down);
  EXPECT_EQ(got.error().delivery, Delivery::not_sent);
}

// A stop ends a call that waits for a silent multiplexer at once, and the
// multiplexer sees the connection go.
TEST(Request, AStopEndsTheCallAtOnce) {
  TestMux mux;
  mux.script("agent.start", MuxReply::silent());
  std::stop_source source;
  // Requests the stop only after the multiplexer has the request, so the call is already waiting
  // when it ends.
  std::thread stopper([&] {
    if (mux.wait_for_requests("agent.start", 1, 30s)) source.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  // The 40 s limit exceeds the 30 s bound checked below, so finishing in time proves the stop
  // ended the call, not the time-out.
  const auto got = tavro_request(mux.socket_path(), "agent.start", Json::object(), 40, source.get_token());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  stopper.join();
  EXPECT_EQ(got, std::unexpected(failed(TavroErrorKind::stopped, "stopped")));
  // No open connections means the stopped call closed its socket.
  EXPECT_TRUE(mux.wait_for_open_connections(0, 5s));

  // A call asked for after the stop does not wait either.
  const auto late = tavro_request(mux.socket_path(), "agent.start", Json::object(), 40, source.get_token());
  // The token is already stopped, so this call ends as stopped without waiting.
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, TavroErrorKind::stopped);
}

TEST(Request, ManyThreadsCallAtOnce) {
  TestMux mux;
  mux.set_panes({Json{{"pane_id", "w1:p1"}, {"agent_status", "idle"}}});
  mux.set_screen("w1:p1", "hello");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto r = tavro_request_within(mux.socket_path(), "agent.read", Json{{"target", "w1:p1"}}, 2s);
        if (r && (*r)["read"]["text"] == "hello") ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads times 20 calls gives 160; every concurrent call must get the screen text.
  EXPECT_EQ(good.load(), 160);
  // All 160 connections must be closed once the calls return.
  EXPECT_TRUE(mux.wait_for_open_connections(0, 2s));
}

}  // namespace
}  // namespace trovik
