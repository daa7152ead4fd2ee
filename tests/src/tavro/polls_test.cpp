// The worker's readers of multiplexer answers, and the small texts and rules
// the multiplexer threads share.

#include <gtest/gtest.h>

#include "src/tavro/events.h"
#include "src/tavro/polls.h"
#include "src/tavro/requests.h"
#include "src/tavro/start.h"
#include "src/tavro/worker.h"
#include "tests/src/tavro/rig.h"

namespace trovik::testing {
namespace {

TEST(IsDownError, SortsErrorsByTheirWords) {
  struct Case {
    const char* text;
    bool down;
  } cases[] = {
      {"no answer yet", true},
      {"agent.read: no answer in 10 s", true},
      {"tavro closed the socket", true},
      {"No such file or directory (os error 2) (/tmp/x/tavro.sock)", true},
      {"Connection refused (os error 111) (/tmp/x/tavro.sock)", true},
      {"Broken pipe (os error 32)", true},
      {"Broken pipe", true},
      {"Connection refused", true},
      {"No such file", true},
      {"stream did not contain valid UTF-8", false},
      {"agent_not_ready: the agent is asking", false},
      {"not_found: no pane w1:p9", false},
      {"error: ", false},
      {"NO ANSWER", false},  // case matters
      {"x: the pane closed the socket early", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_down_error(c.text), c.down) << c.text;
}

TEST(AgentScreenOf, ReadsTextAndRevisionLeniently) {
  struct Case {
    const char* result;
    AgentScreen screen;
  } cases[] = {
      {R"({"read":{"text":"x","revision":3}})", {"x", 3}},
      {R"({"text":"x","revision":3})", {"x", 3}},
      {R"({"text":"x","revision":-1})", {"x", 0}},
      {R"({"text":"x","revision":2.5})", {"x", 0}},
      {R"({"text":"x","revision":3.0})", {"x", 0}},
      {R"({"text":"x","revision":"3"})", {"x", 0}},
      {R"({"revision":7})", {"", 7}},
      {R"({"read":{"text":5,"revision":1}})", {"", 1}},
      {R"({"read":"nope","text":"outer"})", {"", 0}},
      {R"([1,2])", {"", 0}},
      {R"(null)", {"", 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(agent_screen_of(*parse_json(c.result)), c.screen) << c.result;
  }
}

TEST(AgentPaneIds, TakesTextIdsOfObjects) {
  struct Case {
    const char* value;
    std::vector<std::string> ids;
  } cases[] = {
      {R"([{"pane_id":"w1:p1"},{"pane_id":"w2:p1"}])", {"w1:p1", "w2:p1"}},
      {R"([{"pane_id":"w1:p1"},{"pane_id":3},"w9:p9",{},null,{"pane_id":""}])", {"w1:p1", ""}},
      {R"({"pane_id":"w1:p1"})", {}},
      {R"(null)", {}},
      {R"([])", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(agent_pane_ids(*parse_json(c.value)), c.ids) << c.value;
}

TEST(InstalledIntegrations, FollowsAvailableThenState) {
  const Json entries = *parse_json(R"([
    {"available": true, "target": "claude"},
    {"available": false, "state": "ready", "target": "codex"},
    {"available": true, "target": 7},
    {"state": "not_installed", "target": "pi"},
    {"available": false, "target": "hermes"},
    {"target": "bare"},
    {"state": "", "target": "empty_state"},
    {"available": "true", "state": "not_installed", "target": "texty"},
    {"available": true, "target": "antigravity_cli"},
    "claude",
    null
  ])");
  EXPECT_EQ(installed_integrations(entries), (std::vector<std::string>{"claude", "codex", "empty_state", "agy"}));
  EXPECT_TRUE(installed_integrations(Json::object()).empty());
}

TEST(WorkspaceFolders, PrefersForegroundFolder) {
  const Json panes = *parse_json(R"([
    {"foreground_cwd": "/a/fg", "cwd": "/a", "workspace_id": "w1"},
    {"foreground_cwd": "", "cwd": "/b", "workspace_id": "w2"},
    {"cwd": "/c"},
    {"cwd": "/d", "workspace_id": ""},
    {"foreground_cwd": 5, "workspace_id": "w5"},
    {"foreground_cwd": 5, "cwd": "/e", "workspace_id": "w6"},
    "w7"
  ])");
  EXPECT_EQ(workspace_folders(panes),
            (std::vector<WorkspaceFolder>{{"/a/fg", "w1"}, {"/b", "w2"}, {"/e", "w6"}}));
  EXPECT_TRUE(workspace_folders(Json::object()).empty());
}

TEST(PingBackoff, GrowsByOnePointSevenUpToFifteen) {
  const TavroTimings t;
  const double expected[] = {1.0, 1.7, 2.89, 4.913, 8.3521, 14.19857, 15.0, 15.0};
  double delay = t.ping_backoff_start;
  for (double e : expected) {
    EXPECT_NEAR(delay, e, 1e-9);
    delay = next_ping_backoff(delay, t);
  }
}

TEST(WatchListText, QuotesPaneIds) {
  EXPECT_EQ(watch_list_text({}), "[]");
  EXPECT_EQ(watch_list_text({"w1:p1"}), R"(["w1:p1"])");
  EXPECT_EQ(watch_list_text({"w1:p1", "w2:p3"}), R"(["w1:p1", "w2:p3"])");
}

TEST(SubscriptionParams, FixedTypesThenOnePerPane) {
  const std::string fixed =
      R"({"type":"pane.created"},{"type":"pane.closed"},{"type":"pane.exited"},)"
      R"({"type":"pane.agent_detected"},{"type":"pane.updated"},{"type":"pane.moved"},)"
      R"({"type":"workspace.created"},{"type":"workspace.closed"},{"type":"workspace.renamed"},)"
      R"({"type":"worktree.created"},{"type":"worktree.removed"})";
  EXPECT_EQ(dump_json(subscription_params({})), R"({"subscriptions":[)" + fixed + "]}");
  const Json two = subscription_params({"w2:p1", "w1:p1"});
  EXPECT_EQ(dump_json(two), R"({"subscriptions":[)" + fixed +
                                R"(,{"pane_id":"w2:p1","type":"pane.agent_status_changed"})"
                                R"(,{"pane_id":"w1:p1","type":"pane.agent_status_changed"}]})");
  EXPECT_EQ(two["subscriptions"].size(), 13u);
}

TEST(FolderLabel, TakesTheLastPart) {
  struct Case {
    const char* folder;
    const char* label;
  } cases[] = {
      {"/work/demo", "demo"},       {"/work/demo/", "demo"},   {"C:\\work\\demo\\", "demo"},
      {"C:\\work/mixed\\x", "x"},   {"/", "/"},                {"\\\\", "\\\\"},
      {"demo", "demo"},             {"", ""},                  {"/work/été//", "été"},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_label(c.folder), c.label) << c.folder;
}

TEST(StartedBusyNotice, AddsTheAskWhenAPromptWaits) {
  EXPECT_EQ(started_busy_notice("CODY", "demo", false), "CODY started in demo and is asking something first");
  EXPECT_EQ(started_busy_notice("CODY", "demo", true),
            "CODY started in demo and is asking something first: answer it, then send your prompt");
}

TEST(LostRequestNotice, NamesThePaneOrTheKind) {
  const std::string lost = ": the connection to tavro was lost";
  EXPECT_EQ(lost_request_notice(TavroRequest::SendKeys{"w1:p1", {"1"}, "abc"}), "not sent to w1:p1" + lost);
  EXPECT_EQ(lost_request_notice(TavroRequest::Prompt{"w1:p2", "hi"}), "not sent to w1:p2" + lost);
  EXPECT_EQ(lost_request_notice(TavroRequest::Focus{"w1:p3", "CODY"}), "not sent to w1:p3" + lost);
  EXPECT_EQ(lost_request_notice(TavroRequest::Interrupt{"w1:p4"}), "not sent to w1:p4" + lost);
  EXPECT_EQ(lost_request_notice(TavroRequest::ClosePane{"w1:p5"}), "not sent to w1:p5" + lost);
  EXPECT_EQ(lost_request_notice(TavroRequest::StartAgent{"codex", "cody", "/w", std::nullopt, std::nullopt}),
            "not sent to codex" + lost);
  EXPECT_EQ(lost_request_notice(TavroRequest::ReadScreens{{"w1:p1"}}), std::nullopt);
}

// agent.read against the test multiplexer.
class ReadAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mux.set_panes({agent_pane("w1:p1", "working")});
    mux.set_screen("w1:p1", "hello");
  }
  TestMux mux;
};

TEST_F(ReadAgentTest, SendsTheReadParams) {
  auto screen = read_agent(mux.socket_path(), "w1:p1", 2000ms);
  ASSERT_TRUE(screen) << screen.error();
  EXPECT_EQ(*screen, (AgentScreen{"hello", mux.revision("w1:p1")}));
  const auto reads = mux.requests_for("agent.read");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(dump_json(reads[0].params),
            R"({"format":"text","lines":48,"source":"recent_unwrapped","strip_ansi":true,"target":"w1:p1"})");
}

TEST_F(ReadAgentTest, ReadsTheVisibleScreenOfABusyAgent) {
  mux.script_once("agent.read", MuxReply::fail("agent_not_idle", "busy"));
  auto screen = read_agent(mux.socket_path(), "w1:p1", 2000ms);
  ASSERT_TRUE(screen) << screen.error();
  EXPECT_EQ(screen->text, "hello");
  const auto reads = mux.requests_for("agent.read");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[1].params["source"], "visible");
}

TEST_F(ReadAgentTest, ReportsTheSecondErrorOrTheOnlyOne) {
  mux.script_once("agent.read", MuxReply::fail("agent_not_idle", "busy"));
  mux.script_once("agent.read", MuxReply::fail("boom", "second"));
  auto screen = read_agent(mux.socket_path(), "w1:p1", 2000ms);
  ASSERT_FALSE(screen);
  EXPECT_EQ(screen.error(), "boom: second");

  mux.clear_requests();
  auto missing = read_agent(mux.socket_path(), "w9:p9", 2000ms);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("not_found")) << missing.error();
  EXPECT_EQ(mux.request_count("agent.read"), 1u);
}

TEST_F(ReadAgentTest, TakesTopLevelTextWithoutRead) {
  mux.script_once("agent.read", MuxReply::ok(Json{{"text", "x"}, {"revision", 3}}));
  auto screen = read_agent(mux.socket_path(), "w1:p1", 2000ms);
  ASSERT_TRUE(screen) << screen.error();
  EXPECT_EQ(*screen, (AgentScreen{"x", 3}));
}

}  // namespace
}  // namespace trovik::testing
