/*
 * Tests the functions that turn JSON pane, workspace and event objects into a Herd and keep it
 * current: status_from_word, upsert_pane for one pane object, sync_agents for a full pane list,
 * apply_snapshot, apply_event, and the direct setters for status, screen, seen and turns. Inputs
 * are parsed text or hand-built Json, and each check reads back herd.agents, herd.workspaces,
 * herd.front or herd.state. The parameter tables fix how missing, empty and mistyped members are
 * read, when since moves and when seen is cleared. The last test feeds odd values through every
 * entry point and checks only that the herd stays usable.
 */
#include "core/herd/herd_ops.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"

namespace trovik {
namespace {

using std::nullopt;
using OptText = std::optional<std::string>;

// A parse failure is recorded and null Json is returned, so the case still runs against some
// value.
Json parse(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

std::vector<std::string> pane_ids(const Herd& herd) {
  std::vector<std::string> ids;
  for (const Agent& a : herd.agents) ids.push_back(a.pane_id);
  return ids;
}

// Builds an Agent with only ids set, for tests that fill herd.agents directly without going
// through JSON.
Agent agent_named(std::string pane_id, std::string workspace_id = {}) {
  Agent a;
  a.pane_id = std::move(pane_id);
  a.workspace_id = std::move(workspace_id);
  return a;
}

// Only the exact lowercase words map; a capital letter, leading space, empty word, the word
// unknown and a trailing NUL byte all give unknown.
TEST(StatusWord, OnlyTheFourWordsByteForByte) {
  struct Case {
    std::string_view word;
    AgentStatus status;
  };
  for (const Case& c : {Case{"blocked", AgentStatus::blocked}, Case{"done", AgentStatus::done},
                        Case{"working", AgentStatus::working}, Case{"idle", AgentStatus::idle},
                        Case{"Done", AgentStatus::unknown}, Case{"", AgentStatus::unknown},
                        Case{"unknown", AgentStatus::unknown}, Case{" idle", AgentStatus::unknown},
                        Case{std::string_view("done\0", 5), AgentStatus::unknown}}) {
    EXPECT_EQ(status_from_word(c.word), c.status) << c.word;
  }
  EXPECT_EQ(status_name(AgentStatus::working), "working");
  EXPECT_EQ(status_name(AgentStatus::unknown), "unknown");
}

// How a new agent is read from one pane object.
struct PaneCase {
  // The JSON must carry pane_id p; the remaining fields are what the new agent should hold after
  // upsert_pane at time 7.5.
  std::string_view json;
  std::string workspace_id;
  OptText name, agent, display_agent, title, cwd, summary;
  std::optional<AgentSession> session;
  std::optional<std::uint64_t> completion;
  AgentStatus status;
};

void PrintTo(const PaneCase& c, std::ostream* os) { *os << c.json; }

class PaneReading : public ::testing::TestWithParam<PaneCase> {};

// A new agent starts unseen, with since set to the upsert time, an empty screen at revision 0, and
// a turn list that exists but is empty.
TEST_P(PaneReading, FillsANewAgent) {
  const PaneCase& c = GetParam();
  Herd herd;
  upsert_pane(herd, parse(c.json), 7.5);
  ASSERT_EQ(herd.agents.size(), 1u);
  const Agent& a = herd.agents[0];
  EXPECT_EQ(a.pane_id, "p");
  EXPECT_EQ(a.workspace_id, c.workspace_id);
  EXPECT_EQ(a.name, c.name);
  EXPECT_EQ(a.agent, c.agent);
  EXPECT_EQ(a.display_agent, c.display_agent);
  EXPECT_EQ(a.title, c.title);
  EXPECT_EQ(a.cwd, c.cwd);
  EXPECT_EQ(a.summary, c.summary);
  EXPECT_EQ(a.agent_session, c.session);
  EXPECT_EQ(a.completion_seq, c.completion);
  EXPECT_EQ(a.status, c.status);
  EXPECT_EQ(a.since, 7.5);
  EXPECT_FALSE(a.seen);
  EXPECT_TRUE(a.screen.empty());
  EXPECT_EQ(a.screen_revision, 0u);
  ASSERT_TRUE(a.turns);
  EXPECT_TRUE(a.turns->empty());
}

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
// Session expected from the first table case, whose kind is exactly path.
const AgentSession kPathSession{AgentSession::Kind::path, "/t/s.jsonl"};

// In the first case foreground_cwd beats cwd, tokens.summary beats title and
// terminal_title_stripped, and unknown members such as extra are ignored. In the third, tokens is
// not an object, so the summary falls to the title T; in the second the title is empty, so it
// falls further to X. completion_seq is kept only when written as an integer from 0 to 2^64 - 1,
// so -1, 2.5, 2.0, 1e3 and 2^64 all read as missing.
INSTANTIATE_TEST_SUITE_P(
    Herd, PaneReading,
    ::testing::Values(
        PaneCase{R"({"pane_id":"p","workspace_id":"w1","name":"claude","agent":"claude","display_agent":"Claude Code",
                    "title":"T","foreground_cwd":"/fg","cwd":"/cwd","tokens":{"summary":"S"},
                    "terminal_title_stripped":"X","agent_status":"working","completion_seq":3,
                    "agent_session":{"value":"/t/s.jsonl","kind":"path"},"extra":[1,2]})",
                 "w1", "claude", "claude", "Claude Code", "T", "/fg", "S", kPathSession, 3, AgentStatus::working},
        // Empty texts count as missing and let the summary and folder fall through.
        PaneCase{R"({"pane_id":"p","title":"","foreground_cwd":"","cwd":"/b","tokens":{"summary":""},
                    "terminal_title_stripped":"X","workspace_id":""})",
                 "", nullopt, nullopt, nullopt, nullopt, "/b", "X", nullopt, nullopt, AgentStatus::unknown},
        PaneCase{R"({"pane_id":"p","title":"T","tokens":"S","terminal_title_stripped":"X"})", "", nullopt, nullopt,
                 nullopt, "T", nullopt, "T", nullopt, nullopt, AgentStatus::unknown},
        // Members of the wrong type read as missing.
        PaneCase{R"({"pane_id":"p","workspace_id":7,"name":5,"agent":null,"display_agent":[],"title":{},
                    "cwd":true,"agent_status":1,"completion_seq":"3","tokens":{"summary":9}})",
                 "", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, nullopt, AgentStatus::unknown},
        PaneCase{R"({"pane_id":"p","agent_status":"Done","completion_seq":-1})", "", nullopt, nullopt, nullopt,
                 nullopt, nullopt, nullopt, nullopt, nullopt, AgentStatus::unknown},
        PaneCase{R"({"pane_id":"p","agent_status":"idle","completion_seq":2.5})", "", nullopt, nullopt, nullopt,
                 nullopt, nullopt, nullopt, nullopt, nullopt, AgentStatus::idle},
        PaneCase{R"({"pane_id":"p","completion_seq":1e3})", "", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
                 nullopt, nullopt, AgentStatus::unknown},
        PaneCase{R"({"pane_id":"p","completion_seq":2.0})", "", nullopt, nullopt, nullopt, nullopt, nullopt, nullopt,
                 nullopt, nullopt, AgentStatus::unknown},
        PaneCase{R"({"pane_id":"p","completion_seq":18446744073709551616})", "", nullopt, nullopt, nullopt, nullopt,
                 nullopt, nullopt, nullopt, nullopt, AgentStatus::unknown},
        PaneCase{R"({"pane_id":"p","completion_seq":18446744073709551615})", "", nullopt, nullopt, nullopt, nullopt,
                 nullopt, nullopt, nullopt, kMaxU64, AgentStatus::unknown},
        PaneCase{R"({"pane_id":"p","completion_seq":0,"agent_status":"blocked"})", "", nullopt, nullopt, nullopt,
                 nullopt, nullopt, nullopt, nullopt, 0, AgentStatus::blocked},
        // Sessions: a value text is needed; only the exact kind "path" makes a path.
        PaneCase{R"({"pane_id":"p","agent_session":{"value":"abc"}})", "", nullopt, nullopt, nullopt, nullopt,
                 nullopt, nullopt, AgentSession{AgentSession::Kind::id, "abc"}, nullopt, AgentStatus::unknown},
        PaneCase{R"({"pane_id":"p","agent_session":{"value":"abc","kind":"PATH"}})", "", nullopt, nullopt, nullopt,
                 nullopt, nullopt, nullopt, AgentSession{AgentSession::Kind::id, "abc"}, nullopt,
                 AgentStatus::unknown},
        PaneCase{R"({"pane_id":"p","agent_session":{"value":"","kind":"path"}})", "", nullopt, nullopt, nullopt,
                 nullopt, nullopt, nullopt, nullopt, nullopt, AgentStatus::unknown},
        PaneCase{R"({"pane_id":"p","agent_session":"abc"})", "", nullopt, nullopt, nullopt, nullopt, nullopt,
                 nullopt, nullopt, nullopt, AgentStatus::unknown}));

// No agent is made unless the value is an object whose pane_id is a non-empty string.
TEST(UpsertPane, IgnoresObjectsWithoutAPaneIdText) {
  for (std::string_view json : {R"({"pane_id":""})", R"({"pane_id":5})", R"({"pane_id":null})", R"({"name":"x"})",
                                R"(["pane_id","p"])", R"("p")", "null", "3", "2.5", "true"}) {
    Herd herd;
    upsert_pane(herd, parse(json), 1.0);
    EXPECT_TRUE(herd.agents.empty()) << json;
  }
}

// An existing agent updated by a second pane object: the seen and since rules.
struct UpdateCase {
  // first is upserted at 1.0 and optionally marked seen, then second is upserted at 2.0; seen,
  // since and status are the expected results.
  std::string_view name, first;
  bool mark_seen;
  std::string_view second;
  bool seen;
  double since;
  AgentStatus status;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class PaneUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(PaneUpdate, FollowsTheSeenRules) {
  const UpdateCase& c = GetParam();
  Herd herd;
  upsert_pane(herd, parse(c.first), 1.0);
  if (c.mark_seen) mark_agent_seen(herd, "p");
  upsert_pane(herd, parse(c.second), 2.0);
  ASSERT_EQ(herd.agents.size(), 1u);
  EXPECT_EQ(herd.agents[0].seen, c.seen);
  EXPECT_EQ(herd.agents[0].since, c.since);
  EXPECT_EQ(herd.agents[0].status, c.status);
}

// Rules the cases pin: since moves to 2.0 only when the status changes, and a change clears seen
// except a change to done. A missing status counts as unknown and so as a change. Any change in
// completion_seq, including to or from missing, clears seen without moving since; 2.5 reads as
// missing, so missing to 2.5 is no change.
INSTANTIATE_TEST_SUITE_P(
    Herd, PaneUpdate,
    ::testing::Values(
        UpdateCase{"WorkingToDoneKeepsUnseen", R"({"pane_id":"p","agent_status":"working"})", false,
                   R"({"pane_id":"p","agent_status":"done"})", false, 2.0, AgentStatus::done},
        UpdateCase{"SeenWorkingToDoneStaysSeen", R"({"pane_id":"p","agent_status":"working"})", true,
                   R"({"pane_id":"p","agent_status":"done"})", true, 2.0, AgentStatus::done},
        UpdateCase{"SeenDoneRepeatedStaysSeen", R"({"pane_id":"p","agent_status":"done"})", true,
                   R"({"pane_id":"p","agent_status":"done"})", true, 1.0, AgentStatus::done},
        UpdateCase{"RepeatDoesNotMoveSince", R"({"pane_id":"p","agent_status":"working"})", true,
                   R"({"pane_id":"p","agent_status":"working"})", true, 1.0, AgentStatus::working},
        UpdateCase{"MissingStatusIsAChangeToUnknown", R"({"pane_id":"p","agent_status":"idle"})", true,
                   R"({"pane_id":"p"})", false, 2.0, AgentStatus::unknown},
        UpdateCase{"SeenDoneToBlocked", R"({"pane_id":"p","agent_status":"done"})", true,
                   R"({"pane_id":"p","agent_status":"blocked"})", false, 2.0, AgentStatus::blocked},
        UpdateCase{"CompletionThreeToFour", R"({"pane_id":"p","agent_status":"done","completion_seq":3})", true,
                   R"({"pane_id":"p","agent_status":"done","completion_seq":4})", false, 1.0, AgentStatus::done},
        UpdateCase{"CompletionThreeToMissing", R"({"pane_id":"p","agent_status":"done","completion_seq":3})", true,
                   R"({"pane_id":"p","agent_status":"done"})", false, 1.0, AgentStatus::done},
        UpdateCase{"CompletionMissingToZero", R"({"pane_id":"p","agent_status":"done"})", true,
                   R"({"pane_id":"p","agent_status":"done","completion_seq":0})", false, 1.0, AgentStatus::done},
        UpdateCase{"CompletionMissingTwice", R"({"pane_id":"p","agent_status":"done"})", true,
                   R"({"pane_id":"p","agent_status":"done","completion_seq":2.5})", true, 1.0, AgentStatus::done},
        UpdateCase{"CompletionSame", R"({"pane_id":"p","agent_status":"idle","completion_seq":3})", true,
                   R"({"pane_id":"p","agent_status":"idle","completion_seq":3})", true, 1.0, AgentStatus::idle}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields absent from the second object are cleared rather than kept, except workspace_id, which an
// empty string leaves alone; screen, revision and turns come from other setters and survive.
TEST(UpsertPane, UpdatesFieldsAndKeepsScreenAndTurns) {
  Herd herd;
  upsert_pane(herd, parse(R"({"pane_id":"p","workspace_id":"w1","name":"n","agent":"a","title":"t",
                              "cwd":"/c","agent_session":{"value":"s"}})"),
              1.0);
  Agent& a = herd.agents[0];
  a.screen = {"line"};
  a.screen_revision = 9;
  const TurnList turns = make_turn_list({Turn{"hi", TurnRole::user}});
  a.turns = turns;

  upsert_pane(herd, parse(R"({"pane_id":"p","workspace_id":"","display_agent":"D"})"), 2.0);
  ASSERT_EQ(herd.agents.size(), 1u);
  const Agent& b = herd.agents[0];
  EXPECT_EQ(b.workspace_id, "w1");  // an empty id keeps the old one
  EXPECT_EQ(b.name, nullopt);       // a missing member clears
  EXPECT_EQ(b.agent, nullopt);
  EXPECT_EQ(b.display_agent, "D");
  EXPECT_EQ(b.title, nullopt);
  EXPECT_EQ(b.cwd, nullopt);
  EXPECT_EQ(b.summary, nullopt);
  EXPECT_EQ(b.agent_session, nullopt);
  EXPECT_EQ(b.screen, std::vector<std::string>{"line"});
  EXPECT_EQ(b.screen_revision, 9u);
  EXPECT_EQ(b.turns, turns);

  upsert_pane(herd, parse(R"({"pane_id":"p","workspace_id":"w2"})"), 3.0);
  EXPECT_EQ(herd.agents[0].workspace_id, "w2");
}

// Survivors keep their old positions and their seen and since, and new panes follow in list order,
// giving a, c, d, e with a still at 1.0 and d at 2.0.
TEST(SyncAgents, RemovesUnlistedKeepsOrderAndAppendsNew) {
  Herd herd;
  sync_agents(herd, parse(R"([{"pane_id":"a"},{"pane_id":"b"},{"pane_id":"c"}])"), 1.0);
  herd.agents[0].seen = true;
  sync_agents(herd, parse(R"([{"pane_id":"d"},{"pane_id":"c"},{"pane_id":"a"},{"pane_id":"e"}])"), 2.0);
  EXPECT_EQ(pane_ids(herd), (std::vector<std::string>{"a", "c", "d", "e"}));
  EXPECT_TRUE(herd.agents[0].seen);
  EXPECT_EQ(herd.agents[0].since, 1.0);
  EXPECT_EQ(herd.agents[2].since, 2.0);
}

// Only objects with a non-empty string pane_id count, and only at the top level of the list, so b
// given as a bare string and c inside a nested array are removed.
TEST(SyncAgents, InvalidEntriesDoNotCountAsPresent) {
  Herd herd;
  sync_agents(herd, parse(R"([{"pane_id":"a"},{"pane_id":"b"},{"pane_id":"c"}])"), 1.0);
  sync_agents(herd, parse(R"([{"pane_id":""},{"pane_id":5},3,"b",null,[{"pane_id":"c"}],{"pane_id":"a"}])"), 2.0);
  EXPECT_EQ(pane_ids(herd), std::vector<std::string>{"a"});
}

// A repeated pane_id updates the same agent, so the later element's name wins.
TEST(SyncAgents, TwoElementsForOnePaneMakeOneAgent) {
  Herd herd;
  sync_agents(herd, parse(R"([{"pane_id":"a","name":"one","agent_status":"working"},
                             {"pane_id":"a","name":"two","agent_status":"working"}])"),
              1.0);
  ASSERT_EQ(herd.agents.size(), 1u);
  EXPECT_EQ(herd.agents[0].name, "two");
}

// A list that is not an array changes nothing, so front and both agents survive; an array, even an
// empty one, drops front once b is missing from it.
TEST(SyncAgents, FrontIsForgottenOnlyWhenItsPaneIsNotListed) {
  struct Case {
    std::string_view list;
    OptText front;
    std::size_t agents;
  };
  for (const Case& c : {Case{R"([{"pane_id":"a"},{"pane_id":"b"}])", "b", 2}, Case{R"([{"pane_id":"a"}])", nullopt, 1},
                        Case{"[]", nullopt, 0}, Case{R"({"pane_id":"a"})", "b", 2}, Case{"null", "b", 2},
                        Case{R"("a")", "b", 2}}) {
    Herd herd;
    sync_agents(herd, parse(R"([{"pane_id":"a"},{"pane_id":"b"}])"), 1.0);
    herd.front = "b";
    sync_agents(herd, parse(c.list), 2.0);
    EXPECT_EQ(herd.front, c.front) << c.list;
    EXPECT_EQ(herd.agents.size(), c.agents) << c.list;
  }
}

// Twenty thousand panes reversed plus one new one: existing agents keep their first order, and the
// new pane goes last.
TEST(SyncAgents, ALongListStaysInOrder) {
  Json list = Json::array();
  for (int i = 0; i < 20000; ++i) list.push_back({{"pane_id", "w:p" + std::to_string(i)}, {"agent_status", "idle"}});
  Herd herd;
  sync_agents(herd, list, 1.0);
  Json reversed = Json::array();
  for (auto it = list.rbegin(); it != list.rend(); ++it) reversed.push_back(*it);
  reversed.push_back({{"pane_id", "new"}});
  sync_agents(herd, reversed, 2.0);
  ASSERT_EQ(herd.agents.size(), 20001u);
  EXPECT_EQ(herd.agents.front().pane_id, "w:p0");
  EXPECT_EQ(herd.agents[19999].pane_id, "w:p19999");
  EXPECT_EQ(herd.agents.back().pane_id, "new");
}

// Workspace entries need a non-empty string workspace_id. A later duplicate replaces w1, a
// non-integer number becomes 0 and a missing label becomes empty. The old map is replaced, panes
// is ignored, agents goes through sync_agents, and a version string sets the state to up with that
// version.
TEST(ApplySnapshot, ReplacesWorkspacesSyncsAgentsAndSetsTheVersion) {
  Herd herd;
  herd.workspaces["old"] = {"old", 9};
  apply_snapshot(herd, parse(R"({"workspaces":[{"workspace_id":"w1","label":"web","number":1},
                                                {"label":"no id","number":5},
                                                {"workspace_id":"w2","number":2.5},
                                                {"workspace_id":"w1","label":"web2","number":3},
                                                {"workspace_id":""}, 7],
                                 "agents":[{"pane_id":"a","workspace_id":"w1"}],
                                 "panes":[{"pane_id":"ignored"}],
                                 "version":"0.4.2"})"),
                 5.0);
  EXPECT_EQ(herd.workspaces.size(), 2u);
  EXPECT_EQ(herd.workspaces.at("w1"), (Workspace{"web2", 3}));
  EXPECT_EQ(herd.workspaces.at("w2"), (Workspace{"", 0}));
  EXPECT_EQ(pane_ids(herd), std::vector<std::string>{"a"});
  EXPECT_EQ(herd.state, TavroState::up("0.4.2"));
}

TEST(ApplySnapshot, LeavesWhatIsMissingOrMistyped) {
  struct Case {
    std::string_view snapshot;
    std::size_t workspaces;
    std::size_t agents;
    TavroState state;
  };
  // Each case starts with workspace w1, agent a and a down state. An array for workspaces or
  // agents replaces that part even when empty. A missing or non-array member, an empty or
  // non-string version, or a snapshot that is not an object leaves the part as it was.
  const TavroState before = TavroState::down("not running");
  for (const Case& c : {Case{R"({"workspaces":[]})", 0, 1, before}, Case{R"({"version":""})", 1, 1, before},
                        Case{R"({"version":5,"workspaces":{}})", 1, 1, before},
                        Case{R"({"agents":{"pane_id":"b"}})", 1, 1, before}, Case{R"({"agents":[]})", 1, 0, before},
                        Case{"{}", 1, 1, before}, Case{"[]", 1, 1, before}, Case{"null", 1, 1, before},
                        Case{R"({"version":"1"})", 1, 1, TavroState::up("1")}}) {
    Herd herd;
    herd.state = before;
    herd.workspaces["w1"] = {"web", 1};
    herd.agents.push_back(agent_named("a"));
    apply_snapshot(herd, parse(c.snapshot), 1.0);
    EXPECT_EQ(herd.workspaces.size(), c.workspaces) << c.snapshot;
    EXPECT_EQ(herd.agents.size(), c.agents) << c.snapshot;
    EXPECT_EQ(herd.state, c.state) << c.snapshot;
  }
}

// Events applied to a herd of four agents in three workspaces, one of them
// not in the workspace map.
struct EventCase {
  // panes, workspaces and front are expected after the event; first_status is expected for w1:p1
  // when it survives.
  std::string_view event;
  std::vector<std::string> panes;
  std::map<std::string, Workspace> workspaces;
  OptText front;
  AgentStatus first_status;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.event; }

class EventApplying : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventApplying, ChangesTheHerd) {
  const EventCase& c = GetParam();
  Herd herd;
  // The base herd has w1:p1 working since 1.0 and three panes with unknown status; w9 is absent
  // from the workspace map, and front is on w1:p1.
  sync_agents(herd, parse(R"([{"pane_id":"w1:p1","workspace_id":"w1","agent_status":"working"},
                             {"pane_id":"w1:p2","workspace_id":"w1"},{"pane_id":"w2:p1","workspace_id":"w2"},
                             {"pane_id":"w9:p1","workspace_id":"w9"}])"),
              1.0);
  herd.workspaces["w1"] = {"web", 1};
  herd.workspaces["w2"] = {"api", 2};
  herd.front = "w1:p1";
  apply_event(herd, parse(c.event), 2.0);
  EXPECT_EQ(pane_ids(herd), c.panes);
  const std::map<std::string, Workspace> workspaces(herd.workspaces.begin(), herd.workspaces.end());
  EXPECT_EQ(workspaces, c.workspaces);
  EXPECT_EQ(herd.front, c.front);
  if (const Agent* a = find_agent(herd, "w1:p1")) {
    EXPECT_EQ(a->status, c.first_status);
    // since stays at 1.0 while w1:p1 is still working and moves to the event time 2.0 when its
    // status changed.
    EXPECT_EQ(a->since, c.first_status == AgentStatus::working ? 1.0 : 2.0);
  }
}

const std::vector<std::string> kAll{"w1:p1", "w1:p2", "w2:p1", "w9:p1"};
const std::map<std::string, Workspace> kSpaces{{"w1", {"web", 1}}, {"w2", {"api", 2}}};
constexpr AgentStatus kWorking = AgentStatus::working;

// Event names match with a dot or an underscore but are case sensitive. A pane id is read from
// data.pane_id, or from data.pane.pane_id when the former is missing or empty, and closing the
// front pane forgets front. Closing a workspace removes its agents even when the map lacks it but
// leaves front as it was. Renaming creates a missing workspace with number 0 and ignores an empty
// label. Status changes read data.pane_id only; an empty word gives unknown, and a non-string is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Herd, EventApplying,
    ::testing::Values(
        EventCase{R"({"event":"pane.closed","data":{"pane_id":"w1:p2"}})", {"w1:p1", "w2:p1", "w9:p1"}, kSpaces,
                  "w1:p1", kWorking},
        EventCase{R"({"event":"pane_exited","data":{"pane":{"pane_id":"w1:p1"}}})", {"w1:p2", "w2:p1", "w9:p1"},
                  kSpaces, nullopt, kWorking},
        EventCase{R"({"event":"pane.exited","data":{"pane_id":"","pane":{"pane_id":"w2:p1"}}})",
                  {"w1:p1", "w1:p2", "w9:p1"}, kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"pane_closed","data":{"pane":{"pane_id":5}}})", kAll, kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"pane.closed","data":{"pane_id":"nope"}})", kAll, kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"workspace.closed","data":{"workspace_id":"w1"}})", {"w2:p1", "w9:p1"},
                  {{"w2", {"api", 2}}}, "w1:p1", kWorking},
        EventCase{R"({"event":"workspace_closed","data":{"workspace_id":"w9"}})", {"w1:p1", "w1:p2", "w2:p1"},
                  kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"workspace.closed","data":{"workspace_id":""}})", kAll, kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"workspace.renamed","data":{"workspace_id":"w2","label":"shop"}})", kAll,
                  {{"w1", {"web", 1}}, {"w2", {"shop", 2}}}, "w1:p1", kWorking},
        EventCase{R"({"event":"workspace_renamed","data":{"workspace_id":"w5","label":"new"}})", kAll,
                  {{"w1", {"web", 1}}, {"w2", {"api", 2}}, {"w5", {"new", 0}}}, "w1:p1", kWorking},
        EventCase{R"({"event":"workspace.renamed","data":{"workspace_id":"w2","label":""}})", kAll, kSpaces,
                  "w1:p1", kWorking},
        EventCase{R"({"event":"workspace.renamed","data":{"label":"x"}})", kAll, kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"pane.agent_status_changed","data":{"pane_id":"w1:p1","agent_status":"blocked"}})",
                  kAll, kSpaces, "w1:p1", AgentStatus::blocked},
        EventCase{R"({"event":"pane_agent_status_changed","data":{"pane_id":"w1:p1","agent_status":""}})", kAll,
                  kSpaces, "w1:p1", AgentStatus::unknown},
        EventCase{
            R"({"event":"pane.agent_status_changed","data":{"pane":{"pane_id":"w1:p1"},"agent_status":"done"}})",
            kAll, kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"pane.agent_status_changed","data":{"pane_id":"w1:p1","agent_status":3}})", kAll,
                  kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"pane.created","data":{"pane_id":"w1:p1"}})", kAll, kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"Pane.Closed","data":{"pane_id":"w1:p1"}})", kAll, kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"pane.closed","data":"w1:p1"})", kAll, kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":"pane.closed"})", kAll, kSpaces, "w1:p1", kWorking},
        EventCase{R"({"event":5,"data":{"pane_id":"w1:p1"}})", kAll, kSpaces, "w1:p1", kWorking},
        EventCase{R"(["pane.closed",{"pane_id":"w1:p1"}])", kAll, kSpaces, "w1:p1", kWorking},
        EventCase{"null", kAll, kSpaces, "w1:p1", kWorking}));

// The return value tells whether the status changed. A repeat leaves since and seen alone, an
// unrecognised word still changes the status to unknown, and an unknown pane returns false.
TEST(SetAgentStatus, ReportsAChangeAndMovesSinceOnlyThen) {
  Herd herd;
  sync_agents(herd, parse(R"([{"pane_id":"p","agent_status":"working"}])"), 1.0);
  herd.agents[0].seen = true;
  EXPECT_FALSE(set_agent_status(herd, "p", "working", 2.0));
  EXPECT_EQ(herd.agents[0].since, 1.0);
  EXPECT_TRUE(herd.agents[0].seen);
  EXPECT_TRUE(set_agent_status(herd, "p", "done", 3.0));
  EXPECT_EQ(herd.agents[0].since, 3.0);
  EXPECT_TRUE(herd.agents[0].seen);  // done leaves seen alone
  EXPECT_TRUE(set_agent_status(herd, "p", "idle", 4.0));
  EXPECT_FALSE(herd.agents[0].seen);
  EXPECT_TRUE(set_agent_status(herd, "p", "Blocked", 5.0));
  EXPECT_EQ(herd.agents[0].status, AgentStatus::unknown);
  EXPECT_FALSE(set_agent_status(herd, "q", "blocked", 6.0));
}

// The arguments after the text are the revision and the line limit. Lines are split on newlines,
// trailing spaces and carriage returns are trimmed and trailing blank lines dropped, so a
// \r\n\nb\n\n gives a, an empty line, b. With a limit of 2, a, b, c keeps the last two. Status,
// seen and since are not touched.
TEST(SetAgentScreen, ReplacesLinesAndRevisionOnlyForAKnownPane) {
  Herd herd;
  sync_agents(herd, parse(R"([{"pane_id":"p","agent_status":"blocked"}])"), 1.0);
  herd.agents[0].seen = true;
  set_agent_screen(herd, "q", "x", 3, 40);
  EXPECT_TRUE(herd.agents[0].screen.empty());

  set_agent_screen(herd, "p", "a  \r\n\nb\n\n", 4, 40);
  EXPECT_EQ(herd.agents[0].screen, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(herd.agents[0].screen_revision, 4u);
  set_agent_screen(herd, "p", "a\nb\nc", 5, 2);
  EXPECT_EQ(herd.agents[0].screen, (std::vector<std::string>{"b", "c"}));
  set_agent_screen(herd, "p", "", 6, 40);
  EXPECT_TRUE(herd.agents[0].screen.empty());
  EXPECT_EQ(herd.agents[0].screen_revision, 6u);
  EXPECT_EQ(herd.agents[0].status, AgentStatus::blocked);
  EXPECT_TRUE(herd.agents[0].seen);
  EXPECT_EQ(herd.agents[0].since, 1.0);
}

// Every duplicate of the pane goes, front is cleared because it named that pane, and removing an
// absent pane leaves front alone.
TEST(RemoveAgent, RemovesEveryAgentWithThePaneAndForgetsFront) {
  Herd herd;
  herd.agents = {agent_named("a"), agent_named("b"), agent_named("a"), agent_named("c")};
  herd.front = "a";
  remove_agent(herd, "a");
  EXPECT_EQ(pane_ids(herd), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(herd.front, nullopt);
  herd.front = "b";
  remove_agent(herd, "zzz");
  EXPECT_EQ(herd.front, "b");
  EXPECT_EQ(herd.agents.size(), 2u);
}

// With duplicate pane ids, find_agent and mark_agent_seen both act on the first match, and an
// unknown pane marks nothing.
TEST(MarkAgentSeen, MarksTheFirstAgentWithThePane) {
  Herd herd;
  herd.agents = {agent_named("a"), agent_named("a")};
  mark_agent_seen(herd, "a");
  EXPECT_TRUE(herd.agents[0].seen);
  EXPECT_FALSE(herd.agents[1].seen);
  mark_agent_seen(herd, "b");
  EXPECT_FALSE(herd.agents[1].seen);
  EXPECT_EQ(find_agent(herd, "a"), &herd.agents[0]);
  EXPECT_EQ(find_agent(std::as_const(herd), "b"), nullptr);
}

// The weak pointers show the herd was the lists' only owner. Replacing a list frees the old one, a
// list for an unknown pane is freed rather than stored, and null is replaced by an empty list.
TEST(SetAgentTurns, ReplacesTheListAndReleasesTheOldOne) {
  Herd herd;
  herd.agents = {agent_named("a")};
  const std::weak_ptr<const std::vector<Turn>> old = herd.agents[0].turns;
  TurnList turns = make_turn_list({Turn{"hello", TurnRole::assistant}});
  const std::weak_ptr<const std::vector<Turn>> given = turns;
  set_agent_turns(herd, "a", std::move(turns));
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(herd.agents[0].turns, given.lock());

  TurnList stray = make_turn_list({Turn{"x", TurnRole::user}});
  const std::weak_ptr<const std::vector<Turn>> stray_ref = stray;
  set_agent_turns(herd, "nobody", std::move(stray));
  EXPECT_TRUE(stray_ref.expired());

  set_agent_turns(herd, "a", nullptr);
  ASSERT_TRUE(herd.agents[0].turns);
  EXPECT_TRUE(herd.agents[0].turns->empty());
}

// Every value goes through every entry point in turn against one shared herd. Only survival is
// checked, plus that a final sync with the invalid UTF-8 id and the 100000-character id keeps both
// as agents found by exact id.
TEST(HerdInput, OddValuesNeverBreakTheHerd) {
  // Values built directly, as a caller could hand them over: invalid UTF-8,
  // huge texts, deep nesting within the parse limit, every JSON type.
  const std::string bad_utf8 = "w\xff\xfe:p\xc3";
  const std::string long_text(100000, 'x');
  Json deep = Json::array();
  // Each pass wraps the previous array, so the result nests 101 arrays deep.
  for (int i = 0; i < 100; ++i) deep = Json::array({deep});
  const std::vector<Json> values{nullptr, 5, -5, 2.5, "text", true, Json::array(), Json::object(), deep,
                                 Json{{"pane_id", bad_utf8}, {"agent_status", long_text}, {"tokens", deep}},
                                 Json{{"pane_id", long_text}, {"completion_seq", -0.0}}};
  Herd herd;
  for (const Json& v : values) {
    upsert_pane(herd, v, 1.0);
    sync_agents(herd, Json::array({v, v}), 1.0);
    // The same value is used as a workspace entry, an agent entry and the version at once.
    apply_snapshot(herd, Json{{"workspaces", Json::array({v})}, {"agents", Json::array({v})}, {"version", v}}, 1.0);
    for (const char* name : {"pane.closed", "workspace.closed", "workspace.renamed", "pane.agent_status_changed"}) {
      apply_event(herd, Json{{"event", name}, {"data", v}}, 1.0);
      apply_event(herd, Json{{"event", name}, {"data", {{"pane_id", v}, {"workspace_id", v}, {"label", v},
                                                        {"agent_status", v}, {"pane", v}}}},
                  1.0);
    }
  }
  sync_agents(herd, Json::array({Json{{"pane_id", bad_utf8}}, Json{{"pane_id", long_text}}}), 2.0);
  EXPECT_EQ(herd.agents.size(), 2u);
  EXPECT_NE(find_agent(herd, bad_utf8), nullptr);
  EXPECT_NE(find_agent(herd, long_text), nullptr);
}

}  // namespace
}  // namespace trovik
