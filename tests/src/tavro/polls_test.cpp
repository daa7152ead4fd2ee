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

TEST(IsDownError, GoesByTheKindNeverTheText) {
  struct Case {
    TavroError error;
    bool down;
  } cases[] = {
      {{TavroErrorKind::down, "tavro closed the socket"}, true},
      {{TavroErrorKind::timed_out, "no answer yet"}, true},
      {{TavroErrorKind::bad_reply, "a reply line longer than 64 MiB"}, true},
      // A refusal is tavro answering: the connection is fine, whatever the words.
      {{TavroErrorKind::refused, "x: Broken pipe (os error 32) no answer", "x"}, false},
      {{TavroErrorKind::stopped, "stopped"}, false},
  };
  // is_down_error decides by kind alone. down, timed_out and bad_reply count as down; refused and
  // stopped do not, even when a refusal's text mentions a broken pipe.
  for (const Case& c : cases) EXPECT_EQ(is_down_error(c.error), c.down) << c.error.text;
  // The third field is the refusal code. The code agent_pane_busy_now matches agent_pane_busy, so
  // refused_with does not require exact equality.
  const TavroError busy{TavroErrorKind::refused, "agent_pane_busy_now: wait", "agent_pane_busy_now"};
  EXPECT_TRUE(busy.refused_with("agent_pane_busy"));
  EXPECT_FALSE(busy.refused_with("agent_not_ready"));
  // An error that is not a refusal never matches, even when its text starts with the code.
  EXPECT_FALSE((TavroError{TavroErrorKind::down, "agent_pane_busy: looks like one"}).refused_with("agent_pane_busy"));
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
  // Text and revision come from a nested read object when there is one, else from the top level. A
  // read that is not an object hides the outer text. Revision counts only as a non-negative
  // integer, so -1, 2.5, 3.0 and "3" all give 0, and text that is not a string gives "".
  for (const Case& c : cases) {
    // The parse result is dereferenced unchecked because every case is valid JSON.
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
  // Only objects whose pane_id is a string are kept, in order, including an empty id. Numbers,
  // bare strings, empty objects and null are skipped, and a value that is not an array gives
  // nothing.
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
  // An entry counts when available is true. Otherwise a state other than not_installed counts
  // (codex, empty_state), while a missing state does not (hermes, bare). The string "true" is not
  // true. Targets that are not strings and entries that are not objects are skipped, and
  // antigravity_cli is reported as agy.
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
  // Each pane gives a non-empty string foreground_cwd, else its cwd. Panes without a non-empty
  // workspace_id, or without any usable folder as with w5, are dropped.
  EXPECT_EQ(workspace_folders(panes),
            (std::vector<WorkspaceFolder>{{"/a/fg", "w1"}, {"/b", "w2"}, {"/e", "w6"}}));
  // Input that is not an array yields no folders.
  EXPECT_TRUE(workspace_folders(Json::object()).empty());
}

TEST(PingBackoff, GrowsByOnePointSevenUpToFifteen) {
  const TavroTimings t;
  // Each step multiplies by 1.7 and is capped at 15: 8.3521 × 1.7 = 14.19857, and the next step
  // would be about 24.14, so it stays at 15.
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
  // Ids are quoted and joined by a comma and a space, unlike dump_json's compact form.
  EXPECT_EQ(watch_list_text({"w1:p1", "w2:p3"}), R"(["w1:p1", "w2:p3"])");
}

TEST(SubscriptionParams, FixedTypesThenOnePerPane) {
  const std::string fixed =
      R"({"type":"pane.created"},{"type":"pane.closed"},{"type":"pane.exited"},)"
      R"({"type":"pane.agent_detected"},{"type":"pane.updated"},{"type":"pane.moved"},)"
      R"({"type":"workspace.created"},{"type":"workspace.closed"},{"type":"workspace.renamed"},)"
      R"({"type":"worktree.created"},{"type":"worktree.removed"})";
  // With no panes, only the eleven fixed types are listed.
  EXPECT_EQ(dump_json(subscription_params({})), R"({"subscriptions":[)" + fixed + "]}");
  const Json two = subscription_params({"w2:p1", "w1:p1"});
  // Each pane adds one agent_status_changed entry after the fixed types, in the order the panes
  // were given.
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
  // Trailing separators of either kind are dropped and the part after the last one is taken. A
  // folder made only of separators comes back unchanged, and an empty folder gives "".
  for (const Case& c : cases) EXPECT_EQ(folder_label(c.folder), c.label) << c.folder;
}

TEST(StartedBusyNotice, AddsTheAskWhenAPromptWaits) {
  EXPECT_EQ(started_busy_notice("CODY", "demo", false), "CODY started in demo and is asking something first");
  // The true flag appends the advice to answer first and then send the prompt.
  EXPECT_EQ(started_busy_notice("CODY", "demo", true),
            "CODY started in demo and is asking something first: answer it, then send your prompt");
}

TEST(LostRequestsNotice, OneNoticeThatSaysWhatMayHaveGone) {
  const std::string lost = ": the connection to tavro was lost";
  const TavroRequest keys = TavroRequest::SendKeys{"w1:p1", {"1"}, "abc"};
  const TavroRequest prompt = TavroRequest::Prompt{"w1:p2", "hi"};
  const TavroRequest focus = TavroRequest::Focus{"w1:p3", "CODY"};
  const TavroRequest stop = TavroRequest::Interrupt{"w1:p4"};
  const TavroRequest close = TavroRequest::ClosePane{"w1:p5"};
  // A start request is named by its agent kind, here codex, not by a pane.
  const TavroRequest start = TavroRequest::StartAgent{"codex", "cody", "/w", std::nullopt, std::nullopt};
  const TavroRequest screens = TavroRequest::ReadScreens{{"w1:p1"}};
  const TavroRequest again = TavroRequest::Prompt{"w1:p1", "again"};
  struct Case {
    std::vector<TavroRequest> unfinished;
    Delivery first;
    std::optional<std::string> notice;
  } cases[] = {
      {{keys}, Delivery::not_sent, "not sent to w1:p1" + lost},
      {{keys}, Delivery::maybe_sent, "may not have been sent to w1:p1" + lost},
      {{prompt, focus, stop, close, start}, Delivery::not_sent,
       "not sent to w1:p2, w1:p3, w1:p4, w1:p5, codex" + lost},
      {{prompt, screens, close}, Delivery::maybe_sent, "may not have been sent to w1:p2; not sent to w1:p5" + lost},
      // One name once: the pane that may have had the first is not listed again.
      {{keys, again, prompt, prompt}, Delivery::maybe_sent, "may not have been sent to w1:p1; not sent to w1:p2" + lost},
      {{screens, keys}, Delivery::maybe_sent, "not sent to w1:p1" + lost},
      {{screens}, Delivery::not_sent, std::nullopt},
      {{}, Delivery::maybe_sent, std::nullopt},
  };
  // Only the first unfinished request can be maybe_sent; the rest are not sent. Screen reads are
  // never named, so {screens, keys} lists w1:p1 as not sent. Each name appears once, and with
  // nothing to name there is no notice.
  for (const Case& c : cases) EXPECT_EQ(lost_requests_notice(c.unfinished, c.first), c.notice);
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
  // A real call over the multiplexer's socket with a two-second timeout.
  auto screen = read_agent(mux.socket_path(), "w1:p1", 2000ms);
  ASSERT_TRUE(screen) << screen.error().text;
  EXPECT_EQ(*screen, (AgentScreen{"hello", mux.revision("w1:p1")}));
  const auto reads = mux.requests_for("agent.read");
  ASSERT_EQ(reads.size(), 1u);
  // The first read asks for the last 48 unwrapped lines as plain text, with ANSI codes stripped.
  EXPECT_EQ(dump_json(reads[0].params),
            R"({"format":"text","lines":48,"source":"recent_unwrapped","strip_ansi":true,"target":"w1:p1"})");
}

TEST_F(ReadAgentTest, ReadsTheVisibleScreenOfABusyAgent) {
  // The first read is refused as agent_not_idle, and read_agent then reads once more with source
  // visible.
  mux.script_once("agent.read", MuxReply::fail("agent_not_idle", "busy"));
  auto screen = read_agent(mux.socket_path(), "w1:p1", 2000ms);
  ASSERT_TRUE(screen) << screen.error().text;
  EXPECT_EQ(screen->text, "hello");
  const auto reads = mux.requests_for("agent.read");
  ASSERT_EQ(reads.size(), 2u);
  // The retry asks for the visible screen instead of the recent lines.
  EXPECT_EQ(reads[1].params["source"], "visible");
}

TEST_F(ReadAgentTest, ReportsTheSecondErrorOrTheOnlyOne) {
  mux.script_once("agent.read", MuxReply::fail("agent_not_idle", "busy"));
  mux.script_once("agent.read", MuxReply::fail("boom", "second"));
  auto screen = read_agent(mux.socket_path(), "w1:p1", 2000ms);
  ASSERT_FALSE(screen);
  // When the retry also fails, its error is reported as code, colon, message.
  EXPECT_EQ(screen.error().text, "boom: second");

  mux.clear_requests();
  // An unknown pane is refused with not_found and not retried, so only one read is made.
  auto missing = read_agent(mux.socket_path(), "w9:p9", 2000ms);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().refused_with("not_found")) << missing.error().text;
  EXPECT_EQ(mux.request_count("agent.read"), 1u);
}

TEST_F(ReadAgentTest, TakesTopLevelTextWithoutRead) {
  // A reply with no read object still yields its top-level text and revision.
  mux.script_once("agent.read", MuxReply::ok(Json{{"text", "x"}, {"revision", 3}}));
  auto screen = read_agent(mux.socket_path(), "w1:p1", 2000ms);
  ASSERT_TRUE(screen) << screen.error().text;
  EXPECT_EQ(*screen, (AgentScreen{"x", 3}));
}

}  // namespace
}  // namespace trovik::testing
