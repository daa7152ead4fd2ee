// Starting an agent: in a tab of a workspace or in a new workspace, the busy
// pane, the agent that asks first, the first prompt, the clean-up of a pane
// whose agent did not start, and the one notice every run ends with.

#include <gtest/gtest.h>

#include "src/tavro/start.h"
#include "tests/src/tavro/rig.h"

namespace trovik::testing {
namespace {

// A 100-character prompt whose first 60 characters are 'a'. The Prompted case expects only its
// first 40 in the notice.
const std::string kPrompt100 = std::string(60, 'a') + std::string(40, 'b');

// `script` sets the mux up before the run. `calls` is compared through methods_of, so the retry
// count of agent.start does not matter.
struct StartCase {
  const char* name;
  std::function<void(TestMux&)> script;
  TavroRequest::StartAgent request;
  std::string notice;
  std::vector<std::string> calls;  // the methods, in order, collapsing agent.start retries
};

// Only repeats of agent.start are merged. For example, tab.create, agent.start ×4 becomes
// {"tab.create", "agent.start"}, while two tab.create calls would both stay.
std::vector<std::string> methods_of(const std::vector<MuxRequest>& requests) {
  std::vector<std::string> out;
  for (const MuxRequest& r : requests) {
    if (!out.empty() && out.back() == r.method && r.method == "agent.start") continue;
    out.push_back(r.method);
  }
  return out;
}

// The cwd ends in a slash, yet the notices say "in demo", so the folder name ignores a trailing
// separator. The name "cody" appears upper-cased as CODY.
TavroRequest::StartAgent start(std::optional<std::string> workspace = std::nullopt,
                               std::optional<std::string> prompt = std::nullopt) {
  return {"claude", "cody", "/work/demo/", std::move(workspace), std::move(prompt)};
}

// A generic failure, which the notices show as "boom: x".
MuxReply boom() { return MuxReply::fail("boom", "x"); }

class StartAgentTest : public ::testing::TestWithParam<StartCase> {};

// Every case gets a fresh mux with workspace w1 and one idle pane. Whatever the path, the run must
// post exactly one update, its notice. It must also wake the UI at least once and leave a refresh
// pending in the shared state.
TEST_P(StartAgentTest, EndsWithOneNotice) {
  const StartCase& c = GetParam();
  TestMux mux;
  mux.set_workspaces({Json{{"workspace_id", "w1"}, {"label", "main"}, {"number", 1}}});
  mux.set_panes({agent_pane("w1:p1", "idle")});
  if (c.script) c.script(mux);
  UpdateLog updates;
  auto shared = std::make_shared<TavroShared>();
  // However slow the machine, a pane that turns free is still within the
  // window; running out of it is tested on its own below.
  TavroOptions options = fast_options();
  // The busy window is 60.0 in the unit of timings.busy_window.
  options.timings.busy_window = 60.0;
  start_agent_worker(direct_context(mux, updates, shared, options), c.request);

  const auto notices = updates.all<TavroUpdate::Notice>();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, c.notice);
  EXPECT_EQ(updates.received(), 1u);
  EXPECT_GE(updates.wakes(), 1u);
  EXPECT_TRUE(shared->refresh_pending());
  EXPECT_EQ(methods_of(mux.requests()), c.calls);
}

const std::string kAsking = "CODY started in demo and is asking something first";
const std::string kAskingWithPrompt = kAsking + ": answer it, then send your prompt";

INSTANTIATE_TEST_SUITE_P(
    Outcomes, StartAgentTest,
    ::testing::Values(
        StartCase{"InATab", {}, start("w1"), "CODY started in demo", {"tab.create", "agent.start"}},
        StartCase{"TabFailsSoANewWorkspace",
                  {},
                  start("w9"),
                  "CODY started in demo",
                  {"tab.create", "workspace.create", "agent.start"}},
        StartCase{"InANewWorkspace", {}, start(), "CODY started in demo", {"workspace.create", "agent.start"}},
        StartCase{"NoPaneCouldBeMade",
                  [](TestMux& m) { m.script("workspace.create", boom()); },
                  start(),
                  "CODY could not start: boom: x",
                  {"workspace.create"}},
        StartCase{"NoPaneIdInTheResult",
                  [](TestMux& m) { m.script("workspace.create", MuxReply::ok(Json{{"root_pane", {{"pane_id", 5}}}})); },
                  start(),
                  "CODY: Tavro made no pane for it",
                  {"workspace.create"}},
        StartCase{"NoRootPane",
                  [](TestMux& m) { m.script("tab.create", MuxReply::ok(Json{{"pane_id", "w1:p2"}})); },
                  start("w1"),
                  "CODY: Tavro made no pane for it",
                  {"tab.create"}},
        StartCase{"BusyForAWhile",
                  [](TestMux& m) {
                    // Three queued one-time busy replies. The fourth agent.start gets the default
                    // success.
                    for (int i = 0; i < 3; ++i) m.script_once("agent.start", MuxReply::fail("agent_pane_busy", "wait"));
                  },
                  start("w1"),
                  "CODY started in demo",
                  {"tab.create", "agent.start"}},
        StartCase{"AsksFirstWithoutPrompt",
                  [](TestMux& m) { m.script("agent.start", MuxReply::fail("agent_not_ready", "trust?")); },
                  start("w1"),
                  kAsking,
                  {"tab.create", "agent.start"}},
        StartCase{"AsksFirstWithPrompt",
                  [](TestMux& m) { m.script("agent.start", MuxReply::fail("agent_not_ready", "trust?")); },
                  start("w1", "hello"),
                  kAskingWithPrompt,
                  {"tab.create", "agent.start"}},
        StartCase{"StartFails",
                  [](TestMux& m) { m.script("agent.start", boom()); },
                  start("w1"),
                  "CODY could not start: boom: x",
                  {"tab.create", "agent.start", "pane.close"}},
        StartCase{"Prompted",
                  {},
                  start("w1", kPrompt100),
                  "CODY started in demo \u2190 " + kPrompt100.substr(0, 40),
                  {"tab.create", "agent.start", "agent.wait", "agent.prompt"}},
        StartCase{"ShortPromptWhole",
                  {},
                  start(std::nullopt, "go"),
                  "CODY started in demo \u2190 go",
                  {"workspace.create", "agent.start", "agent.wait", "agent.prompt"}},
        StartCase{"WaitFails",
                  [](TestMux& m) { m.script("agent.wait", boom()); },
                  start("w1", "hello"),
                  "CODY started in demo but is not ready; the prompt was not sent: boom: x",
                  {"tab.create", "agent.start", "agent.wait"}},
        StartCase{"WaitFindsItBlocked",
                  [](TestMux& m) { m.script("agent.wait", MuxReply::ok(Json{{"agent", {{"agent_status", "blocked"}}}})); },
                  start("w1", "hello"),
                  kAskingWithPrompt,
                  {"tab.create", "agent.start", "agent.wait"}},
        StartCase{"WaitGivesTheAgentItself",
                  [](TestMux& m) { m.script("agent.wait", MuxReply::ok(Json{{"agent_status", "blocked"}})); },
                  start("w1", "hello"),
                  kAskingWithPrompt,
                  {"tab.create", "agent.start", "agent.wait"}},
        StartCase{"PromptFails",
                  [](TestMux& m) { m.script("agent.prompt", boom()); },
                  start("w1", "hello"),
                  "CODY started in demo; the prompt did not go: boom: x",
                  {"tab.create", "agent.start", "agent.wait", "agent.prompt"}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// No panes are set, so panes made here are the first ones in w1.
class StartParamsTest : public ::testing::Test {
 protected:
  void SetUp() override { mux.set_workspaces({Json{{"workspace_id", "w1"}, {"label", "main"}, {"number", 1}}}); }
  void run(TavroRequest::StartAgent request) { start_agent_worker(direct_context(mux, updates, shared), request); }
  TestMux mux;
  UpdateLog updates;
  TavroSharedPtr shared = std::make_shared<TavroShared>();
};

TEST_F(StartParamsTest, MakesATabThenStartsWaitsAndPrompts) {
  // "straße" becomes "STRASSE" in the notice, and a Windows path with a trailing backslash still
  // yields "demo". The tab's pane id flows into agent.start, agent.wait and agent.prompt. The wait
  // ends on idle, done or blocked.
  run({"codex", "straße", "C:\\work\\demo\\", "w1", "fix it"});
  const auto requests = mux.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(dump_json(requests[0].params), R"({"cwd":"C:\\work\\demo\\","focus":true,"workspace_id":"w1"})");
  EXPECT_EQ(dump_json(requests[1].params), R"({"kind":"codex","name":"straße","pane_id":"w1:p1","timeout_ms":30000})");
  EXPECT_EQ(dump_json(requests[2].params), R"({"target":"w1:p1","timeout_ms":30000,"until":["idle","done","blocked"]})");
  EXPECT_EQ(dump_json(requests[3].params), R"({"target":"w1:p1","text":"fix it"})");
  EXPECT_EQ(updates.all<TavroUpdate::Notice>().at(0).text, "STRASSE started in demo \u2190 fix it");
}

// A cwd of "/" has no last folder name, so the label and the notice use "/" itself.
TEST_F(StartParamsTest, ANewWorkspaceIsLabelledWithTheFolder) {
  run({"claude", "cody", "/", std::nullopt, std::nullopt});
  const auto created = mux.requests_for("workspace.create");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(dump_json(created[0].params), R"({"cwd":"/","focus":true,"label":"/"})");
  EXPECT_EQ(updates.all<TavroUpdate::Notice>().at(0).text, "CODY started in /");
}

// The first half checks the pauses: three busy replies give four starts with a 0.25 pause between
// each pair. The second half checks the limit: a pane that never frees is closed after the busy
// window, and the notice carries the last error.
TEST_F(StartParamsTest, ABusyPaneIsTriedUntilItIsFreeThenClosedAfterTheWindow) {
  for (int i = 0; i < 3; ++i) mux.script_once("agent.start", MuxReply::fail("agent_pane_busy", "wait"));
  auto pauses = std::make_shared<PauseLog>();
  TavroOptions options;  // the real waits, taken by the recorder
  // The hook records each pause, so the real waits are listed rather than slept.
  options.pause = pauses->hook(pauses);
  start_agent_worker(direct_context(mux, updates, shared, options),
                     {"claude", "cody", "/work/demo", "w1", std::nullopt});
  EXPECT_EQ(mux.request_count("agent.start"), 4u);
  EXPECT_EQ(pauses->taken(), (std::vector<double>{0.25, 0.25, 0.25}));

  mux.clear_requests();
  updates = UpdateLog();
  // script, unlike script_once, makes every agent.start busy.
  mux.script("agent.start", MuxReply::fail("agent_pane_busy", "still"));
  // This run uses the default options from run(), without the pause recorder.
  run({"claude", "cody", "/work/demo", "w1", std::nullopt});
  EXPECT_GT(mux.request_count("agent.start"), 1u);
  EXPECT_EQ(methods_of(mux.requests()), (std::vector<std::string>{"tab.create", "agent.start", "pane.close"}));
  const auto closed = mux.requests_for("pane.close");
  ASSERT_EQ(closed.size(), 1u);
  // The closed pane is the one this second tab.create made, since the first half's pane is still
  // open.
  EXPECT_EQ(closed[0].params, (Json{{"pane_id", "w1:p2"}}));
  EXPECT_EQ(updates.all<TavroUpdate::Notice>().at(0).text, "CODY could not start: agent_pane_busy: still");
}

// Through the worker: the request succeeds at once and the starter reports
// later on the same queue.
TEST(WorkerStartTest, HandsTheStartToAStarterThread) {
  TavroOptions options = fast_options();
  options.timings.agents_every = 60;
  WorkerRig rig(options);
  rig.mux.set_workspaces({Json{{"workspace_id", "w1"}, {"label", "main"}, {"number", 1}}});
  rig.start_up();
  // The 500 ms delay keeps the start running while the worker carries on.
  rig.mux.script("agent.start", MuxReply::ok(Json::object()).after(std::chrono::milliseconds(500)));
  rig.send(TavroRequest::StartAgent{"claude", "cody", "/work/demo", "w1", std::nullopt});
  // The worker lists the agents before the slow start has finished.
  ASSERT_TRUE(rig.updates.next<TavroUpdate::Agents>());
  // The request itself posts no notice. Only the starter does, once it finishes.
  EXPECT_TRUE(rig.updates.all<TavroUpdate::Notice>().empty());
  EXPECT_TRUE(rig.updates.notice("CODY started in demo"));
  // The starter's refresh brings another listing.
  EXPECT_TRUE(rig.updates.next<TavroUpdate::Agents>());
}

}  // namespace
}  // namespace trovik::testing
