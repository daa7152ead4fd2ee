/*
 * Builds and drives a scripted herd for demo mode. demo_herd makes four agents with fixed screens,
 * turn lists and ages. demo_respond puts a pane to work and queues a done event kWorkSeconds
 * later. demo_tick, called each frame, applies due events in the order they were queued and tries
 * the timed question once. Each change to an existing herd ends with herd_changed, so anything
 * derived from an older revision is rebuilt.
 */
#include "core/herd/demo.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/herd/herd_ops.h"

namespace trovik {

namespace {

using TurnRow = std::pair<TurnRole, std::string_view>;

// Seconds from demo_respond to its done event.
constexpr double kWorkSeconds = 4.0;
// Compared with the UI clock itself, not with the time the herd was made.
constexpr double kQuestionAfter = 16.0;
// Cap on a demo agent's turn list; append_done_turn drops the oldest turns beyond it.
constexpr std::size_t kMaxDemoTurns = 200;

constexpr std::string_view kDoneText = "Done. Deployed to staging; the preview URL is in the PR.";

constexpr std::array<std::string_view, 2> kWebScreen = {
    "● Wrote src/components/UsageChart.tsx — stacked area, empty state, tooltip.",
    "⠋ Baking… (2m 12s · esc to interrupt)",
};

constexpr std::array<std::string_view, 9> kApiScreen = {
    "● Typecheck and build are clean, 41.2 kB gzipped. Ready to push to staging.",
    "",
    "  Bash command",
    "  bunx wrangler deploy --env staging",
    "  Deploy the dashboard to the staging environment",
    "",
    "  Do you want to proceed?",
    "  ❯ 1. Yes",
    "    2. No, and tell Codex what to do differently (esc)",
};

constexpr std::array<std::string_view, 2> kDocsScreen = {
    "pi 0.9 · ~/docs",
    "›",
};

constexpr std::array<std::string_view, 4> kInfraScreen = {
    "• Ran cargo test -p billing",
    "  212 passed · 0 failed · 9.4s",
    "• Checkpointing works; the backfill resumes from the last offset.",
    "›",
};

constexpr std::array<std::string_view, 1> kWorkingScreen = {"⠋ Working… (esc to interrupt)"};

constexpr std::array<std::string_view, 2> kDoneScreen = {"● Done. Deployed to staging; the preview URL is in the PR.",
                                                         "›"};

constexpr std::array<std::string_view, 6> kLayoutQuestion = {
    "● The usage page needs a layout. Two options fit the data:",
    "",
    "  Which layout?",
    "  ❯ 1. Grid of cards",
    "    2. One table",
    "    3. Ask me later",
};

constexpr std::array<TurnRow, 6> kWebTurns = {{
    {TurnRole::user, "the usage page needs a chart: tokens per day, stacked by model"},
    {TurnRole::assistant, "Looking at how the page fetches usage first."},
    {TurnRole::tool, "Read · src/pages/usage.tsx"},
    {TurnRole::tool, "Grep · useUsage"},
    {TurnRole::assistant,
     "The hook already returns per-model rows, so the chart only needs a pivot. Writing it as a stacked area with an "
     "empty state."},
    {TurnRole::tool, "Write · src/components/UsageChart.tsx"},
}};

constexpr std::array<TurnRow, 7> kApiTurns = {{
    {TurnRole::user, "add Stripe checkout to the dashboard, then ship it to staging"},
    {TurnRole::assistant, "I'll wire Checkout through the existing billing client and add a /checkout route."},
    {TurnRole::tool, "shell · rg -n \"billing\" src"},
    {TurnRole::tool, "apply_patch · src/routes/checkout.ts"},
    {TurnRole::tool, "shell · bun test && bun run typecheck"},
    {TurnRole::assistant,
     "Checkout is wired: session creation, the success and cancel pages, and a webhook for "
     "`checkout.session.completed`. 14 tests pass.\n\nTypecheck and build are clean, 41.2 kB gzipped. Ready to push "
     "to staging."},
    {TurnRole::tool, "shell · bunx wrangler deploy --env staging"},
}};

constexpr std::array<TurnRow, 3> kInfraTurns = {{
    {TurnRole::user, "make the billing backfill resumable"},
    {TurnRole::tool, "terminal · cargo test -p billing"},
    {TurnRole::assistant, "Checkpointing works; the backfill resumes from the last offset. 212 passed."},
}};

std::vector<std::string> lines(std::span<const std::string_view> screen) {
  return {screen.begin(), screen.end()};
}

// The id without its first character, read as a decimal number; 0 when that fails.
std::uint64_t workspace_number(std::string_view id) {
  // Example: "w3" gives 3; "w" leaves no digits, so from_chars fails and gives 0, as does the
  // trailing text in "w3a".
  if (id.empty()) return 0;
  const std::string_view digits = id.substr(1);
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return 0;
  return number;
}

// The closing turn goes on a copy: the bar and the inbox may still hold the old list.
void append_done_turn(Agent& agent) {
  std::vector<Turn> turns = agent.turns ? *agent.turns : std::vector<Turn>{};
  turns.push_back(Turn{std::string(kDoneText), TurnRole::assistant});
  // Keeps the newest kMaxDemoTurns turns: at 201 turns the first is erased.
  if (turns.size() > kMaxDemoTurns) turns.erase(turns.begin(), turns.end() - kMaxDemoTurns);
  agent.turns = make_turn_list(std::move(turns));
}

void post_timed_question(Herd& herd, double now) {
  // Only the w1:p1 pane asks the timed question. A missing or already blocked pane makes this a
  // no-op, though demo_tick still marks the question posted.
  Agent* agent = find_agent(herd, "w1:p1");
  if (!agent || agent->status == AgentStatus::blocked) return;
  agent->status = AgentStatus::blocked;
  agent->since = now;
  agent->seen = false;
  agent->screen = lines(kLayoutQuestion);
  herd_changed(herd);
}

}  // namespace

Agent demo_agent(std::string_view pane_id, std::string_view workspace_id, std::string_view kind,
                 std::string_view display_name, std::string_view folder, AgentStatus status,
                 std::optional<std::string_view> summary, double now) {
  Agent agent;
  agent.pane_id = pane_id;
  agent.workspace_id = workspace_id;
  // Both the name and the kind take the kind string.
  agent.name = std::string(kind);
  agent.agent = std::string(kind);
  agent.display_agent = std::string(display_name);
  agent.cwd = std::string(folder);
  if (summary) agent.summary = std::string(*summary);
  agent.since = now;
  agent.status = status;
  return agent;
}

TurnList demo_turns(std::span<const TurnRow> table) {
  std::vector<Turn> turns;
  turns.reserve(table.size());
  for (const auto& [role, text] : table) turns.push_back(Turn{std::string(text), role});
  return make_turn_list(std::move(turns));
}

Herd demo_herd(double now) {
  Herd herd;
  herd.state = TavroState::demo();
  for (const auto& [id, label] : std::array<std::pair<std::string_view, std::string_view>, 4>{
           {{"w1", "web-dashboard"}, {"w2", "shop-api"}, {"w3", "docs"}, {"w4", "infra"}}}) {
    // Workspace numbers come from the ids: w1 through w4 get 1 through 4.
    herd.workspaces.emplace(std::string(id), Workspace{std::string(label), workspace_number(id)});
  }

  Agent web = demo_agent("w1:p1", "w1", "claude", "Claude Code", "~/shop/web", AgentStatus::working,
                         "writing UsageChart.tsx", now);
  web.screen = lines(kWebScreen);
  web.turns = demo_turns(kWebTurns);
  // Ages in seconds: web 30, api 140, infra 400, docs 1800.
  web.since = now - 30;

  Agent api = demo_agent("w2:p1", "w2", "codex", "Codex", "~/shop/api", AgentStatus::blocked, "add Stripe checkout", now);
  api.screen = lines(kApiScreen);
  api.turns = demo_turns(kApiTurns);
  api.since = now - 140;

  Agent docs = demo_agent("w3:p1", "w3", "pi", "Pi", "~/docs", AgentStatus::idle, std::nullopt, now);
  docs.screen = lines(kDocsScreen);
  docs.since = now - 1800;

  Agent infra = demo_agent("w4:p1", "w4", "hermes", "Hermes Agent", "~/infra", AgentStatus::done,
                           "cargo test -p billing · 212 passed", now);
  infra.screen = lines(kInfraScreen);
  infra.turns = demo_turns(kInfraTurns);
  infra.since = now - 400;
  infra.completion_seq = 3;
  // Seen, so at start infra does not need the user and api is the only needing agent.
  infra.seen = true;

  // Pushed in workspace order; the attention order is api (blocked), infra (done), web (working),
  // docs (idle).
  herd.agents.push_back(std::move(web));
  herd.agents.push_back(std::move(api));
  herd.agents.push_back(std::move(docs));
  herd.agents.push_back(std::move(infra));
  return herd;
}

void demo_respond(DemoScript& script, Herd& herd, std::string_view pane_id, double now) {
  Agent* agent = find_agent(herd, pane_id);
  // A working agent ignores further keys and prompts.
  if (!agent || agent->status == AgentStatus::working) return;
  // Any status other than working, blocked and done included, is put to work with a fresh since
  // and with seen cleared.
  agent->status = AgentStatus::working;
  agent->since = now;
  agent->seen = false;
  agent->screen = lines(kWorkingScreen);
  herd_changed(herd);
  // The done event carries a summary, so the finish replaces whatever summary the agent had.
  script.events.push_back(DemoEvent{std::string(pane_id), now + kWorkSeconds, AgentStatus::done, "deployed to staging"});
}

void demo_tick(DemoScript& script, Herd& herd, double now) {
  // Most frames nothing is due: they neither copy the script nor touch the herd.
  const auto is_due = [&](const DemoEvent& event) { return event.due <= now; };
  std::vector<DemoEvent> due;
  if (std::ranges::any_of(script.events, is_due)) {
    std::vector<DemoEvent> later;
    // The partition keeps each group in insertion order, so due events apply in the order they
    // were queued.
    for (DemoEvent& event : script.events) (is_due(event) ? due : later).push_back(std::move(event));
    script.events = std::move(later);
  }

  for (const DemoEvent& event : due) {
    // set_agent_status returns false for a missing pane or an unchanged status; the event is then
    // dropped whole, summary included.
    if (!set_agent_status(herd, event.pane_id, status_name(event.status), now)) continue;
    Agent* agent = find_agent(herd, event.pane_id);
    if (!agent) continue;
    if (event.summary) agent->summary = event.summary;
    if (event.status == AgentStatus::done) {
      // Each finish bumps completion_seq, counting from 0 when it was absent. seen is cleared so
      // that the finish counts as unseen.
      agent->completion_seq = agent->completion_seq.value_or(0) + 1;
      agent->seen = false;
      agent->screen = lines(kDoneScreen);
      append_done_turn(*agent);
    }
    // set_agent_status already took a new revision; this one covers the fields set after it.
    herd_changed(herd);
  }

  // posted is set before the question is tried, so the question is tried at most once per script,
  // even when its pane cannot take it.
  if (!script.quiet && now > kQuestionAfter && !script.posted) {
    script.posted = true;
    post_timed_question(herd, now);
  }
}

}  // namespace trovik
