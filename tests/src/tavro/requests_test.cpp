// The requests on agents: the third check before an answer goes out,
// prompts, focus with its window tools, interrupts and closing; and how the
// worker turns their outcomes into notices, refreshes and the down path.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/herd/screen.h"
#include "src/tavro/polls.h"
#include "src/tavro/requests.h"
#include "tests/src/tavro/rig.h"

namespace trovik::testing {
namespace {

// The tests rely on only two things about this screen: its ask is non-empty, and its ask differs
// from kOtherQuestion's. SetUp asserts both.
constexpr const char* kQuestion = "Do you want to make this edit?\n❯ 1. Yes\n  2. Yes, and don't ask again\n  3. No\n";
constexpr const char* kOtherQuestion = "Run this command?\n❯ 1. Yes\n  2. No\n";

// Expected asks come from the same screen_question parsing the requests use, so an ask built here
// matches a read of the same unchanged screen.
std::string ask_of(std::string_view screen) { return screen_question(screen_lines(screen, 40)).ask; }

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this, the empty-ask refusal case could not be told apart from a screen that yields
    // no question.
    ASSERT_FALSE(ask_of(kQuestion).empty());
    // If both screens gave the same ask, the "other question" refusal case would send keys instead
    // of refusing.
    ASSERT_NE(ask_of(kQuestion), ask_of(kOtherQuestion));
    // There is one pane per status. w1:p1 is blocked, so it may be answered; w1:p2 is working, so
    // it may be interrupted; w1:p3 is idle, so it may be prompted.
    mux.set_panes({agent_pane("w1:p1", "blocked"), agent_pane("w1:p2", "working"), agent_pane("w1:p3", "idle")});
    mux.set_screen("w1:p1", kQuestion);
  }
  // The context is rebuilt on every call, so tests that replace `tools` or `updates` in a loop
  // give the request the new ones.
  TavroContext ctx() { return direct_context(mux, updates, shared, fast_options(tools)); }
  // Only Notice updates are kept. all() first drains whatever has already arrived.
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const auto& n : updates.all<TavroUpdate::Notice>()) out.push_back(n.text);
    return out;
  }

  TestMux mux;
  UpdateLog updates;
  TavroSharedPtr shared = std::make_shared<TavroShared>();
  std::shared_ptr<ToolLog> tools = std::make_shared<ToolLog>();
};

using SendKeysTest = RequestTest;

// This is the first check, against the agent listing. An exact "blocked" status is required, so
// "Blocked" fails. A pane without agent_status fails, and so does another pane being blocked.
// Refusal comes before any screen read.
TEST_F(SendKeysTest, RefusesWhenTheAgentIsNotListedAsBlocked) {
  struct Case {
    std::vector<Json> panes;
  } cases[] = {
      {{agent_pane("w1:p1", "done")}},
      {{agent_pane("w1:p1", "Blocked")}},
      {{Json{{"pane_id", "w1:p1"}, {"agent", "claude"}}}},
      {{agent_pane("w1:p2", "blocked")}},
  };
  for (const Case& c : cases) {
    mux.set_panes(c.panes);
    // Request counts are cleared so each case is checked on its own calls.
    mux.clear_requests();
    auto outcome = send_keys_request(ctx(), {"w1:p1", {"1"}, ask_of(kQuestion)});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text, "not sent to w1:p1: it is no longer waiting for an answer");
    EXPECT_EQ(mux.request_count("agent.read"), 0u);
    EXPECT_EQ(mux.request_count("agent.send_keys"), 0u);
  }
}

// This is the second check, against the screen. The screen is read once, and the keys go out only
// if its ask equals the given one exactly. A one-character-shorter prefix, an empty ask or a
// screen with no question all refuse.
TEST_F(SendKeysTest, RefusesAChangedOrMissingQuestionAfterReadingTheScreen) {
  const std::string changed = "not sent to w1:p1: the question on its screen changed, look again";
  struct Case {
    std::string ask;
    std::string screen;
  } cases[] = {
      {"", kQuestion},
      {ask_of(kOtherQuestion), kQuestion},
      {ask_of(kQuestion), "all done\n"},
      {ask_of(kQuestion).substr(1), kQuestion},
  };
  for (const Case& c : cases) {
    mux.set_screen("w1:p1", c.screen);
    mux.clear_requests();
    auto outcome = send_keys_request(ctx(), {"w1:p1", {"1"}, c.ask});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text, changed);
    EXPECT_EQ(mux.request_count("agent.read"), 1u);
    EXPECT_EQ(mux.request_count("agent.send_keys"), 0u);
  }
}

// All keys go in one agent.send_keys call, in the given order. A direct call reports success
// without a notice.
TEST_F(SendKeysTest, SendsEveryKeyInOrderWhenTheQuestionStands) {
  auto outcome = send_keys_request(ctx(), {"w1:p1", {"2", "enter"}, ask_of(kQuestion)});
  ASSERT_TRUE(outcome) << outcome.error().text;
  const auto sent = mux.requests_for("agent.send_keys");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(dump_json(sent[0].params), R"({"keys":["2","enter"],"target":"w1:p1"})");
  EXPECT_TRUE(notices().empty());
  // The listing check is always the first call to the multiplexer.
  EXPECT_EQ(mux.requests()[0].method, "agent.list");
}

// The first agent.read is refused with agent_not_idle. The request then reads a second time and,
// with the question still there, sends the keys.
TEST_F(SendKeysTest, ComparesTheVisibleScreenOfABusyAgent) {
  mux.script_once("agent.read", MuxReply::fail("agent_not_idle", "busy"));
  auto outcome = send_keys_request(ctx(), {"w1:p1", {"1"}, ask_of(kQuestion)});
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(mux.request_count("agent.read"), 2u);
  EXPECT_EQ(mux.request_count("agent.send_keys"), 1u);
}

// A failed check means the keys never went out, whatever the check's own
// call did; only a failure of agent.send_keys itself may have sent them.
TEST_F(SendKeysTest, FailedCallsEndTheRequestAndSayWhetherKeysMayHaveGone) {
  // A failure code from the multiplexer becomes a refused error with text "code: message" and
  // keeps the code. Nothing was sent, because the failure came before agent.send_keys.
  mux.script_once("agent.list", MuxReply::fail("boom", "no list"));
  auto listed = send_keys_request(ctx(), {"w1:p1", {"1"}, ask_of(kQuestion)});
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), (TavroError{TavroErrorKind::refused, "boom: no list", "boom", Delivery::not_sent}));

  // A hang-up during the screen check is a down error. It still counts as not sent, and
  // agent.send_keys is never called.
  mux.script_once("agent.read", MuxReply::hang_up_now());
  auto read = send_keys_request(ctx(), {"w1:p1", {"1"}, ask_of(kQuestion)});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), (TavroError{TavroErrorKind::down, "tavro closed the socket", "", Delivery::not_sent}));
  EXPECT_EQ(mux.request_count("agent.send_keys"), 0u);

  // Only a hang-up on agent.send_keys itself leaves delivery unknown. script_once affects just the
  // next call of that method, so the earlier checks here succeed.
  mux.script_once("agent.send_keys", MuxReply::hang_up_now());
  auto sent = send_keys_request(ctx(), {"w1:p1", {"1"}, ask_of(kQuestion)});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), (TavroError{TavroErrorKind::down, "tavro closed the socket", "", Delivery::maybe_sent}));
}

// Prompts make no check of their own: each case sends exactly one agent.prompt, even to the
// blocked pane and the unknown one. Any code beginning agent_blocked gets the blocked wording;
// other codes keep "code: message".
TEST_F(RequestTest, PromptGoesOutOrNamesTheBlockedAgent) {
  struct Case {
    std::optional<MuxReply> reply;
    std::string pane;
    std::optional<std::string> error;
  } cases[] = {
      {std::nullopt, "w1:p3", std::nullopt},
      {std::nullopt, "w1:p1", "that agent is waiting at a prompt: answer it first"},
      {MuxReply::fail("agent_blocked", ""), "w1:p3", "that agent is waiting at a prompt: answer it first"},
      {MuxReply::fail("agent_blocked_hard", "x"), "w1:p3", "that agent is waiting at a prompt: answer it first"},
      {MuxReply::fail("agent_busy", "later"), "w1:p3", "agent_busy: later"},
      {std::nullopt, "w9:p9", "not_found: no pane w9:p9"},
  };
  for (const Case& c : cases) {
    mux.clear_requests();
    if (c.reply) mux.script_once("agent.prompt", *c.reply);
    auto outcome = prompt_request(ctx(), {c.pane, "fix the tests"});
    if (c.error) {
      ASSERT_FALSE(outcome) << c.pane;
      EXPECT_EQ(outcome.error().text, *c.error);
    } else {
      EXPECT_TRUE(outcome) << outcome.error().text;
    }
    const auto sent = mux.requests_for("agent.prompt");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params, (Json{{"target", c.pane}, {"text", "fix the tests"}}));
  }
}

// An interrupt is a single esc key, sent only to a pane listed as working. Blocked, idle and
// unknown panes all get the same "no longer working" refusal, so agent.send_keys stays at one
// call.
TEST_F(RequestTest, InterruptStopsOnlyAWorkingAgent) {
  auto working = interrupt_request(ctx(), {"w1:p2"});
  ASSERT_TRUE(working) << working.error().text;
  auto sent = mux.requests_for("agent.send_keys");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(dump_json(sent[0].params), R"({"keys":["esc"],"target":"w1:p2"})");

  for (const char* pane : {"w1:p1", "w1:p3", "w9:p9"}) {
    auto refused = interrupt_request(ctx(), {pane});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, fmt::format("not stopped {}: it is no longer working", pane));
  }
  EXPECT_EQ(mux.request_count("agent.send_keys"), 1u);
}

// The second close fails because the first removed the pane, and the not_found error is passed
// through as "code: message". Direct calls post no notice.
TEST_F(RequestTest, ClosePaneSendsThePaneId) {
  ASSERT_TRUE(close_pane_request(ctx(), {"w1:p3"}));
  EXPECT_EQ(mux.requests_for("pane.close").at(0).params, (Json{{"pane_id", "w1:p3"}}));
  auto gone = close_pane_request(ctx(), {"w1:p3"});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text, "not_found: no pane w1:p3");
  EXPECT_TRUE(notices().empty());
}

using FocusTest = RequestTest;

// The focus failing stops the request before the window title is touched.
TEST_F(FocusTest, AFailedFocusSetsNoTitle) {
  auto outcome = focus_request(ctx(), {"w9:p9", "CODY"});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text, "not_found: no pane w9:p9");
  EXPECT_EQ(mux.request_count("client.window_title.set"), 0u);
  EXPECT_TRUE(notices().empty());
}

// If the title cannot be set, no window tool can look for it. The request still succeeds with a
// plain notice and never clears the title.
TEST_F(FocusTest, AFailedTitleOnlyTellsTheAgentIsFocused) {
  mux.script_once("client.window_title.set", MuxReply::fail("nope", "x"));
  ASSERT_TRUE(focus_request(ctx(), {"w1:p1", "CODY"}));
  EXPECT_EQ(notices(), (std::vector<std::string>{"CODY is focused in tavro"}));
  EXPECT_TRUE(tools->tools_run().empty());
  EXPECT_EQ(mux.request_count("client.window_title.clear"), 0u);
}

// With no foreground client, the title is still set, then a terminal is opened on the multiplexer.
// The terminal runs the known executable path, falling back to "tavro". With no terminal name,
// nothing opens a window, and the notice tells the user to run it.
TEST_F(FocusTest, OpensATerminalWhenNoneShowsTheMultiplexer) {
  struct Case {
    std::optional<std::filesystem::path> exe;
    std::optional<std::string> terminal;
    std::string command;
    std::string notice;
  } cases[] = {
      {"/opt/tavro/bin/tavro", "xterm", "/opt/tavro/bin/tavro", "opened xterm on tavro at CODY"},
      {std::nullopt, "kitty", "tavro", "opened kitty on tavro at CODY"},
      {std::nullopt, std::nullopt, "tavro", "CODY is focused in tavro: run `tavro` to see it"},
  };
  // This is set once outside the loop and holds for every case.
  mux.set_foreground_client(false);
  for (const Case& c : cases) {
    // A fresh ToolLog per case, so the opened terminals and the tools run are counted per case.
    tools = std::make_shared<ToolLog>();
    tools->exe = c.exe;
    tools->terminal_name = c.terminal;
    // A fresh log and channel, so notices() sees only this case's notice.
    updates = UpdateLog();
    mux.clear_requests();
    ASSERT_TRUE(focus_request(ctx(), {"w1:p1", "CODY"}));
    EXPECT_EQ(tools->terminals_opened(), (std::vector<std::vector<std::string>>{{c.command}}));
    EXPECT_EQ(notices(), (std::vector<std::string>{c.notice}));
    EXPECT_TRUE(tools->tools_run().empty());
    EXPECT_EQ(mux.request_count("client.window_title.clear"), 0u);
    EXPECT_EQ(mux.requests_for("client.window_title.set").at(0).params, (Json{{"title", "trovik w1:p1"}}));
  }
}

// wmctrl is tried first, and xdotool only when wmctrl exits non-zero. An exit code of 127 from
// xdotool counts as a failure like any other non-zero code. The title is cleared exactly once in
// every case, raised or not.
TEST_F(FocusTest, RaisesTheWindowWithTheFirstToolThatWorks) {
  const std::vector<std::string> wmctrl = {"wmctrl", "-a", "trovik w1:p1"};
  const std::vector<std::string> xdotool = {"xdotool", "search", "--name", "trovik w1:p1", "windowactivate"};
  struct Case {
    int wmctrl_code;
    int xdotool_code;
    std::vector<std::vector<std::string>> run;
    std::string notice;
  } cases[] = {
      {0, 0, {wmctrl}, "tavro: CODY"},
      {1, 0, {wmctrl, xdotool}, "tavro: CODY"},
      {1, 127, {wmctrl, xdotool}, "CODY is focused in your tavro window"},
  };
  for (const Case& c : cases) {
    tools = std::make_shared<ToolLog>();
    // The tool's exit code is chosen by argv[0]. For example, {1, 0} makes wmctrl fail and xdotool
    // succeed.
    tools->exit_code = [c](const std::vector<std::string>& argv) {
      return argv[0] == "wmctrl" ? c.wmctrl_code : c.xdotool_code;
    };
    updates = UpdateLog();
    mux.clear_requests();
    ASSERT_TRUE(focus_request(ctx(), {"w1:p1", "CODY"}));
    EXPECT_EQ(tools->tools_run(), c.run);
    EXPECT_EQ(notices(), (std::vector<std::string>{c.notice}));
    EXPECT_EQ(mux.request_count("client.window_title.clear"), 1u);
    EXPECT_TRUE(tools->terminals_opened().empty());
  }
}

// A window tool that cannot be run at all gives the same outcome as both tools exiting non-zero.
TEST_F(FocusTest, MissingWindowToolsCountAsNotRaised) {
  // A copy of the context, so only this call's run_tool is replaced.
  TavroContext c = ctx();
  c.options.run_tool = [](const std::vector<std::string>&) -> std::expected<int, platform::IoError> {
    return std::unexpected(platform::IoError{platform::IoErrorKind::not_found, "No such file or directory"});
  };
  ASSERT_TRUE(focus_request(c, {"w1:p1", "CODY"}));
  EXPECT_EQ(notices(), (std::vector<std::string>{"CODY is focused in your tavro window"}));
}

// The worker's side: success asks for a listing, refusals become notices,
// a lost connection drops the rest of the batch and says so.
class WorkerRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.mux.set_panes({agent_pane("w1:p1", "blocked"), agent_pane("w1:p2", "working")});
    rig.mux.set_screen("w1:p1", kQuestion);
  }
  // A long agents_every, so an Agents update awaited in these tests follows from a request's
  // refresh.
  static TavroOptions options() {
    TavroOptions o = fast_options();
    o.timings.agents_every = 60;
    return o;
  }
  WorkerRig rig{options()};
};

// These four requests are queued before the start, so they form the first batch. The listing check
// refuses the send-keys to the working pane, whatever its ask. Each refusal becomes a notice, and
// the later requests still run.
TEST_F(WorkerRequestTest, RefusalsBecomeNoticesAndTheBatchGoesOn) {
  rig.send(TavroRequest::SendKeys{"w1:p2", {"1"}, "0123456789abcdef"});
  rig.send(TavroRequest::Prompt{"w1:p1", "hello"});
  rig.send(TavroRequest::Interrupt{"w1:p1"});
  rig.send(TavroRequest::ClosePane{"w1:p2"});
  rig.start_up();
  EXPECT_TRUE(rig.updates.notice("not sent to w1:p2: it is no longer waiting for an answer"));
  EXPECT_TRUE(rig.updates.notice("that agent is waiting at a prompt: answer it first"));
  EXPECT_TRUE(rig.updates.notice("not stopped w1:p1: it is no longer working"));
  // The close succeeded: the listing it asks for shows the pane gone.
  auto agents = rig.updates.next<TavroUpdate::Agents>();
  ASSERT_TRUE(agents);
  EXPECT_EQ(agent_pane_ids(agents->agents), (std::vector<std::string>{"w1:p1"}));
}

// Through the worker, a successful answer brings an Agents listing and no notice.
TEST_F(WorkerRequestTest, AnAnswerGoesOutAfterTheThirdCheck) {
  rig.start_up();
  rig.send(TavroRequest::SendKeys{"w1:p1", {"1"}, ask_of(kQuestion)});
  ASSERT_TRUE(rig.mux.wait_for_requests("agent.send_keys", 1, kWait));
  EXPECT_TRUE(rig.updates.next<TavroUpdate::Agents>());
  EXPECT_TRUE(rig.updates.all<TavroUpdate::Notice>().empty());
}

// Requests the user asked for are not dropped in silence when the
// connection goes: one notice names what may have reached tavro (the prompt
// whose connection broke after it was written) and what was never sent
// (each pane once, the agent kind for a start); none of the rest reaches the
// multiplexer.
TEST_F(WorkerRequestTest, ALostConnectionReportsTheDroppedRequestsInOneNotice) {
  // The hang-up comes on the first prompt, after its request was written, so that prompt may have
  // gone. Each later request is dropped before reaching the multiplexer.
  rig.mux.script_once("agent.prompt", MuxReply::hang_up_now());
  rig.send(TavroRequest::Prompt{"w1:p1", "hello"});
  rig.send(TavroRequest::SendKeys{"w1:p1", {"1"}, ask_of(kQuestion)});
  rig.send(TavroRequest::Focus{"w1:p2", "CODY"});
  rig.send(TavroRequest::Interrupt{"w1:p2"});
  rig.send(TavroRequest::ClosePane{"w1:p2"});
  rig.send(TavroRequest::StartAgent{"codex", "cody", "/work/demo", std::nullopt, std::nullopt});
  rig.send(TavroRequest::ReadScreens{{"w1:p1"}});
  // start() does not wait for "up", which may never come before the connection drops.
  rig.start();

  // Earlier updates stay in the history, so the notice below can still be found after this wait.
  auto down = rig.updates.next<TavroUpdate::State>([](const auto& s) { return s.state.kind == TavroState::Kind::down; });
  ASSERT_TRUE(down);
  EXPECT_EQ(down->state.text, "tavro closed the socket");
  // w1:p1 appears only among the maybe-sent targets, although the SendKeys to it was also dropped.
  // w1:p2 appears once for three requests. The ReadScreens is not named.
  EXPECT_TRUE(rig.updates.notice(
      "may not have been sent to w1:p1; not sent to w1:p2, codex: the connection to tavro was lost"));
  // The dropped screen list is still the one read after the reconnection.
  auto screen = rig.updates.next<TavroUpdate::Screen>();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->pane, "w1:p1");
  // These are the methods the dropped requests would have called.
  for (const char* method : {"agent.send_keys", "agent.focus", "pane.close", "workspace.create"}) {
    EXPECT_EQ(rig.mux.request_count(method), 0u) << method;
  }
  // The whole drop is reported in exactly one notice.
  EXPECT_EQ(rig.updates.all<TavroUpdate::Notice>().size(), 1u);
}

// A connection that cannot be opened sent nothing: the notice says so.
TEST_F(WorkerRequestTest, ARequestThatNeverLeftIsNotSent) {
  // The listing hang-up comes before any request in the batch is written. Both are "not sent",
  // named in queue order.
  rig.mux.script_once("agent.list", MuxReply::hang_up_now());
  rig.send(TavroRequest::Interrupt{"w1:p2"});
  rig.send(TavroRequest::Prompt{"w1:p1", "hello"});
  rig.start();
  EXPECT_TRUE(rig.updates.notice("not sent to w1:p2, w1:p1: the connection to tavro was lost"));
  EXPECT_EQ(rig.mux.request_count("agent.send_keys"), 0u);
  EXPECT_EQ(rig.mux.request_count("agent.prompt"), 0u);
}

}  // namespace
}  // namespace trovik::testing
