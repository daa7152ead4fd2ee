// What a call leaves behind: "tavro_call" events in the developer log and
// "[tavro]" lines on standard error.

#include "src/base/dev_log.h"
#include "src/tavro/conn.h"
#include "tests/src/tavro_conn/helpers.h"
#include "tests/support/test_mux.h"

#include <gtest/gtest.h>

#include <sstream>

namespace trovik {
namespace {

using namespace std::chrono_literals;
using testing::MuxReply;
using testing::TestMux;

// The process's log is opened once, in a folder of its own, for the whole
// program; each test reads only what its own calls appended.
class CallLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static testing::TempDir dir;
    auto opened = open_dev_log(true, dir.path());
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(dev_log_active());
  }
  // The log's length is recorded before each test, so new_calls reads only what this test's calls
  // appended.
  void SetUp() override { offset_ = testing::read_text(*dev_log_path()).size(); }

  // Each line from offset_ on is parsed as JSON; lines that fail to parse or carry another "ev"
  // are skipped.
  std::vector<Json> new_calls() const {
    std::istringstream in(testing::read_text(*dev_log_path()).substr(offset_));
    std::vector<Json> out;
    for (std::string line; std::getline(in, line);) {
      auto v = parse_json(line);
      if (v && v->value("ev", "") == "tavro_call") out.push_back(*v);
    }
    return out;
  }

  std::size_t offset_ = 0;
};

TEST_F(CallLog, QuietPollsAreLoggedOnlyWhenTheyFail) {
  TestMux mux;
  mux.set_panes({Json{{"pane_id", "w1:p1"}, {"agent_status", "idle"}}});
  // Five successful calls, including an agent.read, add nothing to the log.
  for (const char* m : {"ping", "agent.list", "session.snapshot", "integration.list"})
    ASSERT_TRUE(tavro_request_within(mux.socket_path(), m, Json::object(), 1s)) << m;
  ASSERT_TRUE(tavro_request_within(mux.socket_path(), "agent.read", Json{{"target", "w1:p1"}}, 1s));
  EXPECT_TRUE(new_calls().empty());

  // script_once makes only the next agent.read fail, and its entry keeps the params as sent and
  // the error as "code: message".
  mux.script_once("agent.read", MuxReply::fail("agent_not_idle", "busy"));
  ASSERT_FALSE(tavro_request_within(mux.socket_path(), "agent.read", Json{{"target", "w1:p1"}}, 1s));
  const auto calls = new_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["method"], "agent.read");
  EXPECT_EQ(calls[0]["params"], (Json{{"target", "w1:p1"}}));
  EXPECT_EQ(calls[0]["error"], "agent_not_idle: busy");
  EXPECT_TRUE(calls[0]["ms"].is_number_unsigned());
}

TEST_F(CallLog, PromptTextIsSummarised) {
  TestMux mux;
  mux.set_panes({Json{{"pane_id", "w1:p1"}, {"agent_status", "idle"}}});
  const std::string text = "please fix the failing build and then run every test again";
  ASSERT_TRUE(tavro_request_within(mux.socket_path(), "agent.prompt", Json{{"target", "w1:p1"}, {"text", text}}, 1s));
  const auto calls = new_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["method"], "agent.prompt");
  // The logged params keep the target but replace the text with text_summary(text).
  EXPECT_EQ(calls[0]["params"], (Json{{"target", "w1:p1"}, {"text", text_summary(text)}}));
  EXPECT_TRUE(calls[0]["error"].is_null());
  // The multiplexer itself got the whole text.
  EXPECT_EQ(mux.requests_for("agent.prompt").at(0).params["text"], text);
}

TEST_F(CallLog, TimeOutsAndUnreachableEndpoints) {
  TestMux mux;
  mux.script("agent.start", MuxReply::silent());
  // The silent reply never answers, so the 100 ms limit expires and the entry reads "no answer
  // yet" with at least 100 ms.
  ASSERT_FALSE(tavro_request_within(mux.socket_path(), "agent.start", Json{{"pane_id", "w1:p1"}}, 100ms));
  // A failed connect is neither logged nor traced.
  testing::TempDir dir;
  // No socket exists at this path, so the connect fails, and the single entry checked below shows
  // this call adds none.
  ASSERT_FALSE(tavro_request_within(dir.path() / "none.sock", "pane.close", Json::object(), 100ms));
  const auto calls = new_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["method"], "agent.start");
  EXPECT_EQ(calls[0]["error"], "no answer yet");
  EXPECT_GE(calls[0]["ms"].get<std::uint64_t>(), 100u);
}

class DebugTrace : public ::testing::Test {};

TEST_F(DebugTrace, EmptyTrovikDebugTurnsTracesOn) {
  TestMux mux;
  mux.script("agent.focus", MuxReply::ok(Json{{"long", std::string(300, 'y')}}));
  mux.script("agent.prompt", MuxReply::fail("agent_blocked", "waiting"));
  // TROVIK_DEBUG set to an empty string still counts as set, so debug_env is true.
  testing::EnvGuard debug("TROVIK_DEBUG", std::string());
  ASSERT_TRUE(debug_env());
  ::testing::internal::CaptureStderr();
  (void)tavro_request_within(mux.socket_path(), "ping", Json::object(), 1s);
  (void)tavro_request_within(mux.socket_path(), "agent.focus", Json::object(), 1s);
  (void)tavro_request_within(mux.socket_path(), "agent.prompt", Json::object(), 1s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The traced reply is cut to 160 characters, the 9 of {"long":" plus 151 y's, with no closing
  // quote or brace.
  const std::string focus = "[tavro] agent.focus -> " + std::string("{\"long\":\"") + std::string(151, 'y') + "\n";
  EXPECT_EQ(err, "[tavro] ping -> {}\n" + focus + "[tavro] agent.prompt -> error agent_blocked: waiting\n");
}

TEST_F(DebugTrace, UnsetTrovikDebugIsSilent) {
  TestMux mux;
  // Removing the variable entirely turns tracing off.
  testing::EnvGuard debug("TROVIK_DEBUG", std::nullopt);
  EXPECT_FALSE(debug_env());
  ::testing::internal::CaptureStderr();
  (void)tavro_request_within(mux.socket_path(), "ping", Json::object(), 1s);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace trovik
