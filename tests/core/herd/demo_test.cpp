/*
 * Checks the demo herd: demo_herd(now) builds four fixed agents in four workspaces with times
 * relative to now, and a DemoScript drives them. demo_respond on a blocked or done agent sets it
 * working and queues a done event four seconds later. demo_tick applies every event due by its now
 * in the order added, bumping completion_seq, swapping the screen and appending a closing turn.
 * Unless the script is quiet, a tick past sixteen seconds also posts a one-time layout question
 * that blocks w1:p1. The tests cover ignored keys, dropped events, the 200-turn cap and that
 * shared turn lists are not changed in place.
 */
#include "core/herd/demo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/herd/attention.h"
#include "core/herd/herd_ops.h"

namespace trovik {
namespace {

// Screens the tests expect after a key press, after the done event and after the timed question.
const std::vector<std::string> kWorkingScreen = {"⠋ Working… (esc to interrupt)"};
const std::vector<std::string> kDoneScreen = {"● Done. Deployed to staging; the preview URL is in the PR.", "›"};
const std::vector<std::string> kLayoutScreen = {
    "● The usage page needs a layout. Two options fit the data:", "", "  Which layout?", "  ❯ 1. Grid of cards",
    "    2. One table", "    3. Ask me later"};
// Text of the closing assistant turn that a done event appends, the same words as the done
// screen's first line.
constexpr std::string_view kDoneTurn = "Done. Deployed to staging; the preview URL is in the PR.";

// Records a failure for a missing pane but returns a static default Agent, so the test keeps
// reading fields instead of dereferencing null and the reference stays valid after return.
const Agent& agent(const Herd& herd, std::string_view pane_id) {
  const Agent* found = find_agent(herd, pane_id);
  EXPECT_NE(found, nullptr) << pane_id;
  static const Agent missing;
  return found ? *found : missing;
}

// Maps indices from attention_order back to pane ids.
std::vector<std::string> pane_ids(const Herd& herd, const std::vector<std::size_t>& order) {
  std::vector<std::string> ids;
  for (std::size_t i : order) ids.push_back(herd.agents[i].pane_id);
  return ids;
}

TEST(DemoHerd, FourAgentsInFourWorkspaces) {
  const Herd herd = demo_herd(0.0);
  EXPECT_EQ(herd.state, TavroState::demo());
  EXPECT_FALSE(herd.front);
  EXPECT_FALSE(herd.notice);
  ASSERT_EQ(herd.workspaces.size(), 4u);
  EXPECT_EQ(herd.workspaces.at("w1"), (Workspace{"web-dashboard", 1}));
  EXPECT_EQ(herd.workspaces.at("w2"), (Workspace{"shop-api", 2}));
  EXPECT_EQ(herd.workspaces.at("w3"), (Workspace{"docs", 3}));
  EXPECT_EQ(herd.workspaces.at("w4"), (Workspace{"infra", 4}));

  // One row per agent in herd order; since is in seconds relative to the now the herd was built
  // with, and turns counts the starting turn list.
  struct Expected {
    std::string_view pane, workspace, kind, display, cwd;
    AgentStatus status;
    std::optional<std::string> summary;
    double since;
    std::optional<std::uint64_t> completion;
    bool seen;
    std::size_t screen_lines, turns;
  };
  // Only the done agent w4:p1 starts seen and with a completion_seq of 3, so it does not need the
  // user although it is done.
  const Expected expected[] = {
      {"w1:p1", "w1", "claude", "Claude Code", "~/shop/web", AgentStatus::working, "writing UsageChart.tsx", -30,
       std::nullopt, false, 2, 6},
      {"w2:p1", "w2", "codex", "Codex", "~/shop/api", AgentStatus::blocked, "add Stripe checkout", -140, std::nullopt,
       false, 9, 7},
      {"w3:p1", "w3", "pi", "Pi", "~/docs", AgentStatus::idle, std::nullopt, -1800, std::nullopt, false, 2, 0},
      {"w4:p1", "w4", "hermes", "Hermes Agent", "~/infra", AgentStatus::done, "cargo test -p billing · 212 passed", -400,
       3, true, 4, 3},
  };
  ASSERT_EQ(herd.agents.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const Agent& a = herd.agents[i];
    const Expected& e = expected[i];
    EXPECT_EQ(a.pane_id, e.pane);
    EXPECT_EQ(a.workspace_id, e.workspace);
    EXPECT_EQ(a.name, std::string(e.kind));
    EXPECT_EQ(a.agent, std::string(e.kind));
    EXPECT_EQ(a.display_agent, std::string(e.display));
    EXPECT_EQ(a.cwd, std::string(e.cwd));
    EXPECT_EQ(a.status, e.status) << e.pane;
    EXPECT_EQ(a.summary, e.summary) << e.pane;
    EXPECT_EQ(a.since, e.since) << e.pane;
    EXPECT_EQ(a.completion_seq, e.completion) << e.pane;
    EXPECT_EQ(a.seen, e.seen) << e.pane;
    EXPECT_EQ(a.screen.size(), e.screen_lines) << e.pane;
    ASSERT_TRUE(a.turns);
    EXPECT_EQ(a.turns->size(), e.turns) << e.pane;
    EXPECT_FALSE(a.title);
    EXPECT_FALSE(a.agent_session);
    EXPECT_EQ(a.screen_revision, 0u);
  }
  // Times are relative to the now the herd is built with.
  EXPECT_EQ(demo_herd(100.0).agents[2].since, 100.0 - 1800);
}

TEST(DemoHerd, ScreensAndTurnsAsTheyStand) {
  const Herd herd = demo_herd(0.0);
  EXPECT_EQ(agent(herd, "w1:p1").screen,
            (std::vector<std::string>{"● Wrote src/components/UsageChart.tsx — stacked area, empty state, tooltip.",
                                      "⠋ Baking… (2m 12s · esc to interrupt)"}));
  EXPECT_EQ(agent(herd, "w2:p1").screen,
            (std::vector<std::string>{"● Typecheck and build are clean, 41.2 kB gzipped. Ready to push to staging.", "",
                                      "  Bash command", "  bunx wrangler deploy --env staging",
                                      "  Deploy the dashboard to the staging environment", "",
                                      "  Do you want to proceed?", "  ❯ 1. Yes",
                                      "    2. No, and tell Codex what to do differently (esc)"}));
  EXPECT_EQ(agent(herd, "w3:p1").screen, (std::vector<std::string>{"pi 0.9 · ~/docs", "›"}));
  EXPECT_EQ(agent(herd, "w4:p1").screen,
            (std::vector<std::string>{"• Ran cargo test -p billing", "  212 passed · 0 failed · 9.4s",
                                      "• Checkpointing works; the backfill resumes from the last offset.", "›"}));

  const std::vector<Turn>& api = *agent(herd, "w2:p1").turns;
  EXPECT_EQ(api[0], (Turn{"add Stripe checkout to the dashboard, then ship it to staging", TurnRole::user}));
  EXPECT_EQ(api[2], (Turn{"shell · rg -n \"billing\" src", TurnRole::tool}));
  EXPECT_EQ(api[3], (Turn{"apply_patch · src/routes/checkout.ts", TurnRole::tool}));
  EXPECT_EQ(api[5].text,
            "Checkout is wired: session creation, the success and cancel pages, and a webhook for "
            "`checkout.session.completed`. 14 tests pass.\n\nTypecheck and build are clean, 41.2 kB gzipped. Ready to "
            "push to staging.");
  EXPECT_EQ(api[6], (Turn{"shell · bunx wrangler deploy --env staging", TurnRole::tool}));
  const std::vector<Turn>& web = *agent(herd, "w1:p1").turns;
  EXPECT_EQ(web[2], (Turn{"Read · src/pages/usage.tsx", TurnRole::tool}));
  EXPECT_EQ(web[3], (Turn{"Grep · useUsage", TurnRole::tool}));
  EXPECT_EQ(web[5], (Turn{"Write · src/components/UsageChart.tsx", TurnRole::tool}));
  const std::vector<Turn>& infra = *agent(herd, "w4:p1").turns;
  EXPECT_EQ(infra, (std::vector<Turn>{
                       {"make the billing backfill resumable", TurnRole::user},
                       {"terminal · cargo test -p billing", TurnRole::tool},
                       {"Checkpointing works; the backfill resumes from the last offset. 212 passed.",
                        TurnRole::assistant}}));

  // The table's texts are not reshaped into turn form.
  const std::pair<TurnRole, std::string_view> table[] = {{TurnRole::user, "  padded  "}};
  EXPECT_EQ(demo_turns(table)->front().text, "  padded  ");
}

TEST(DemoHerd, AttentionAtTheStart) {
  const Herd herd = demo_herd(0.0);
  // Trace: w2:p1 is blocked, w4:p1 done but seen, w1:p1 working and w3:p1 idle, so only w2:p1
  // needs the user.
  EXPECT_EQ(pane_ids(herd, attention_order(herd)), (std::vector<std::string>{"w2:p1", "w4:p1", "w1:p1", "w3:p1"}));
  const auto needing = needing_agents(herd);
  ASSERT_EQ(needing.size(), 1u);
  EXPECT_EQ(needing[0].get().pane_id, "w2:p1");
}

// Each test starts from a herd built at time zero and a quiet script with no events, so the timed
// question stays off unless a test clears quiet.
class DemoScriptTest : public ::testing::Test {
 protected:
  Herd herd = demo_herd(0.0);
  DemoScript script{.events = {}, .quiet = true, .posted = false};
};

TEST_F(DemoScriptTest, KeyOnTheBlockedAgentWorksThenFinishesFourSecondsLater) {
  // A key at 5.0 on the blocked agent queues one done event at 5.0 + 4 = 9.0 carrying the summary
  // it will get; the current summary and the seven turns are left as they were.
  demo_respond(script, herd, "w2:p1", 5.0);
  const Agent& api = agent(herd, "w2:p1");
  EXPECT_EQ(api.status, AgentStatus::working);
  EXPECT_EQ(api.since, 5.0);
  EXPECT_FALSE(api.seen);
  EXPECT_EQ(api.screen, kWorkingScreen);
  EXPECT_EQ(api.summary, "add Stripe checkout");
  EXPECT_EQ(api.turns->size(), 7u);
  EXPECT_EQ(script.events,
            (std::vector<DemoEvent>{{"w2:p1", 9.0, AgentStatus::done, std::string("deployed to staging")}}));

  // Events fire when their time is reached: 8.99 leaves the event queued, and 9.0 applies and
  // removes it.
  demo_tick(script, herd, 8.99);
  EXPECT_EQ(agent(herd, "w2:p1").status, AgentStatus::working);
  EXPECT_EQ(script.events.size(), 1u);

  demo_tick(script, herd, 9.0);
  const Agent& done = agent(herd, "w2:p1");
  EXPECT_EQ(done.status, AgentStatus::done);
  EXPECT_EQ(done.since, 9.0);
  EXPECT_EQ(done.summary, "deployed to staging");
  // completion_seq started unset and becomes 1 on the first completion.
  EXPECT_EQ(done.completion_seq, 1u);
  EXPECT_FALSE(done.seen);
  EXPECT_EQ(done.screen, kDoneScreen);
  ASSERT_EQ(done.turns->size(), 8u);
  EXPECT_EQ(done.turns->back(), (Turn{std::string(kDoneTurn), TurnRole::assistant}));
  EXPECT_TRUE(script.events.empty());
  // Now it needs the user as an unseen finished agent.
  EXPECT_TRUE(needs_user(done));
}

TEST_F(DemoScriptTest, SecondKeyWhileWorkingIsIgnored) {
  demo_respond(script, herd, "w2:p1", 5.0);
  // The second key finds the agent already working, so since stays 5.0 and no second event is
  // queued.
  demo_respond(script, herd, "w2:p1", 6.0);
  EXPECT_EQ(agent(herd, "w2:p1").since, 5.0);
  EXPECT_EQ(script.events.size(), 1u);
  // An agent that starts out working ignores keys too, and so does an unknown pane.
  demo_respond(script, herd, "w1:p1", 6.0);
  demo_respond(script, herd, "w9:p9", 6.0);
  EXPECT_EQ(agent(herd, "w1:p1").since, -30.0);
  EXPECT_EQ(agent(herd, "w1:p1").screen.size(), 2u);
  EXPECT_EQ(script.events.size(), 1u);
}

TEST_F(DemoScriptTest, PromptToTheDoneAgentStartsItAgain) {
  // Responding to a done agent restarts it and clears seen but leaves completion_seq at 3 until
  // the queued event lands at 2.0 + 4 = 6.0, when it rises to 4 and a fourth turn is appended.
  demo_respond(script, herd, "w4:p1", 2.0);
  EXPECT_EQ(agent(herd, "w4:p1").status, AgentStatus::working);
  EXPECT_FALSE(agent(herd, "w4:p1").seen);
  EXPECT_EQ(agent(herd, "w4:p1").completion_seq, 3u);
  demo_tick(script, herd, 6.5);
  const Agent& infra = agent(herd, "w4:p1");
  EXPECT_EQ(infra.status, AgentStatus::done);
  EXPECT_EQ(infra.completion_seq, 4u);
  EXPECT_FALSE(infra.seen);
  EXPECT_EQ(infra.turns->size(), 4u);
}

TEST_F(DemoScriptTest, EventOfAClosedAgentIsDropped) {
  demo_respond(script, herd, "w2:p1", 1.0);
  // The queued event names a pane that is gone, so the tick drops it without adding the agent
  // back.
  remove_agent(herd, "w2:p1");
  demo_tick(script, herd, 5.0);
  EXPECT_TRUE(script.events.empty());
  EXPECT_EQ(herd.agents.size(), 3u);
  // An event for a status the agent already has changes nothing else either.
  script.events.push_back({"w3:p1", 5.0, AgentStatus::idle, std::string("ignored")});
  demo_tick(script, herd, 6.0);
  EXPECT_FALSE(agent(herd, "w3:p1").summary);
}

TEST_F(DemoScriptTest, EventsDueInOneTickApplyInTheOrderAdded) {
  // Two events are due at 5.0 and apply in insertion order, not time order: working at 3.0, then
  // done at 2.0. The later-added done therefore wins and counts as the first completion, while the
  // event at 9.0 stays queued.
  script.events.push_back({"w3:p1", 3.0, AgentStatus::working, std::string("first")});
  script.events.push_back({"w3:p1", 9.0, AgentStatus::idle, std::nullopt});
  script.events.push_back({"w3:p1", 2.0, AgentStatus::done, std::string("second")});
  demo_tick(script, herd, 5.0);
  const Agent& docs = agent(herd, "w3:p1");
  EXPECT_EQ(docs.status, AgentStatus::done);
  EXPECT_EQ(docs.summary, "second");
  EXPECT_EQ(docs.completion_seq, 1u);
  EXPECT_EQ(script.events, (std::vector<DemoEvent>{{"w3:p1", 9.0, AgentStatus::idle, std::nullopt}}));

  // At 14.0 the idle event from 9.0 and both new done events at 14.0 are due, so all three apply
  // and the queue empties.
  demo_respond(script, herd, "w2:p1", 10.0);
  demo_respond(script, herd, "w4:p1", 10.0);
  demo_tick(script, herd, 14.0);
  EXPECT_EQ(agent(herd, "w2:p1").status, AgentStatus::done);
  EXPECT_EQ(agent(herd, "w4:p1").status, AgentStatus::done);
  EXPECT_EQ(agent(herd, "w3:p1").status, AgentStatus::idle);
  EXPECT_TRUE(script.events.empty());
}

TEST_F(DemoScriptTest, QuietDemoNeverAsksTheTimedQuestion) {
  // A quiet script never posts the question, however late the tick.
  for (double now : {16.5, 100.0, 10000.0}) demo_tick(script, herd, now);
  EXPECT_EQ(agent(herd, "w1:p1").status, AgentStatus::working);
  EXPECT_EQ(agent(herd, "w1:p1").since, -30.0);
  EXPECT_FALSE(script.posted);
}

TEST_F(DemoScriptTest, TimedQuestionComesOnceAfter16Seconds) {
  script.quiet = false;
  // 16.0 is not yet past the threshold; the question appears at the first tick after it, here
  // 16.25.
  demo_tick(script, herd, 16.0);
  EXPECT_FALSE(script.posted);
  EXPECT_EQ(agent(herd, "w1:p1").status, AgentStatus::working);

  demo_tick(script, herd, 16.25);
  EXPECT_TRUE(script.posted);
  const Agent& web = agent(herd, "w1:p1");
  EXPECT_EQ(web.status, AgentStatus::blocked);
  EXPECT_EQ(web.since, 16.25);
  EXPECT_FALSE(web.seen);
  EXPECT_EQ(web.screen, kLayoutScreen);
  // The question changes status, since, seen and screen only; summary, turns and screen_revision
  // stay as they were.
  EXPECT_EQ(web.summary, "writing UsageChart.tsx");
  EXPECT_EQ(web.turns->size(), 6u);
  EXPECT_EQ(web.screen_revision, 0u);

  // Answered and finished, it is not asked again.
  demo_respond(script, herd, "w1:p1", 17.0);
  demo_tick(script, herd, 21.0);
  demo_tick(script, herd, 30.0);
  EXPECT_EQ(agent(herd, "w1:p1").status, AgentStatus::done);
  EXPECT_EQ(agent(herd, "w1:p1").screen, kDoneScreen);
}

TEST_F(DemoScriptTest, TimedQuestionOverridesWorkAndTheWorkThenFinishes) {
  script.quiet = false;
  // Making w1:p1 idle first lets the key at 15.0 start work, with its done event queued at 19.0.
  ASSERT_TRUE(set_agent_status(herd, "w1:p1", "idle", 1.0));
  demo_respond(script, herd, "w1:p1", 15.0);
  // The question at 16.5 blocks the working agent, yet the queued done event still applies at 19.0
  // because blocked differs from done.
  demo_tick(script, herd, 16.5);
  EXPECT_EQ(agent(herd, "w1:p1").status, AgentStatus::blocked);
  EXPECT_EQ(agent(herd, "w1:p1").screen, kLayoutScreen);
  demo_tick(script, herd, 19.0);
  const Agent& web = agent(herd, "w1:p1");
  EXPECT_EQ(web.status, AgentStatus::done);
  EXPECT_EQ(web.screen, kDoneScreen);
  EXPECT_EQ(web.completion_seq, 1u);
}

TEST_F(DemoScriptTest, TimedQuestionSkipsAClosedOrBlockedAgentForGood) {
  script.quiet = false;
  // With w1:p1 gone when the question falls due, the script still marks it posted, so a w1:p1
  // added later is left working.
  remove_agent(herd, "w1:p1");
  demo_tick(script, herd, 17.0);
  EXPECT_TRUE(script.posted);
  herd.agents.push_back(demo_agent("w1:p1", "w1", "claude", "Claude Code", "~/shop/web", AgentStatus::working,
                                   std::nullopt, 18.0));
  demo_tick(script, herd, 18.0);
  EXPECT_EQ(agent(herd, "w1:p1").status, AgentStatus::working);

  // An agent already blocked when the question is due keeps its since of 10.0 and its original
  // screen, and the question is still spent.
  Herd blocked = demo_herd(0.0);
  // A default DemoScript is not quiet, so this tick posts the question.
  DemoScript loud;
  ASSERT_TRUE(set_agent_status(blocked, "w1:p1", "blocked", 10.0));
  demo_tick(loud, blocked, 17.0);
  EXPECT_TRUE(loud.posted);
  EXPECT_EQ(agent(blocked, "w1:p1").since, 10.0);
  EXPECT_EQ(agent(blocked, "w1:p1").screen, demo_herd(0.0).agents[0].screen);
}

TEST(DemoHerd, BuiltLateGetsTheQuestionAtTheFirstTick) {
  // Even with no time elapsed since the herd was built at 100.0, the first tick at 100.0 posts the
  // question.
  Herd herd = demo_herd(100.0);
  DemoScript script;
  demo_tick(script, herd, 100.0);
  EXPECT_EQ(agent(herd, "w1:p1").status, AgentStatus::blocked);
  EXPECT_EQ(agent(herd, "w1:p1").screen, kLayoutScreen);
}

TEST_F(DemoScriptTest, ClosingTurnKeepsTheNewest200) {
  std::vector<Turn> many;
  // Two hundred existing turns plus the closing one make 201, so the oldest, turn 0, is dropped
  // and the list stays at 200.
  for (int i = 0; i < 200; ++i) many.push_back({"turn " + std::to_string(i), TurnRole::assistant});
  set_agent_turns(herd, "w2:p1", make_turn_list(many));
  demo_respond(script, herd, "w2:p1", 0.0);
  demo_tick(script, herd, 4.0);
  const std::vector<Turn>& turns = *agent(herd, "w2:p1").turns;
  ASSERT_EQ(turns.size(), 200u);
  EXPECT_EQ(turns.front().text, "turn 1");
  EXPECT_EQ(turns[198].text, "turn 199");
  EXPECT_EQ(turns.back().text, kDoneTurn);
}

TEST_F(DemoScriptTest, ClosingTurnGoesOnACopyOfASharedList) {
  const TurnList held = agent(herd, "w2:p1").turns;  // as the bar or the inbox holds it
  demo_respond(script, herd, "w2:p1", 0.0);
  demo_tick(script, herd, 4.0);
  // The held pointer still sees 7 turns; the closing turn went into a new list that replaced the
  // agent's pointer.
  EXPECT_EQ(held->size(), 7u);
  EXPECT_NE(agent(herd, "w2:p1").turns, held);
  EXPECT_EQ(agent(herd, "w2:p1").turns->size(), 8u);
}

}  // namespace
}  // namespace trovik
