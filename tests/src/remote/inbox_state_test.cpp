// The inbox document: the demo herd as phones see it, the edge cases of each
// member, and agents fed with real permission screens and transcripts.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/herd/demo.h"
#include "core/herd/screen.h"
#include "core/herd/texts.h"
#include "core/transcript/transcript.h"
#include "src/remote/inbox_state.h"
#include "tests/support/fixtures.h"

namespace trovik {
namespace {

// Bundles every input inbox_state_json takes, with small defaults for theme, folders and kinds, so
// each test sets only what it checks; build passes them with the chosen now.
struct Inputs {
  Herd herd;
  std::vector<InboxPendingAnswer> pending;
  std::optional<InboxNote> note;
  Json theme = Json{{"bg", "#000000"}};
  std::vector<std::string> folders{"/a", "/b"};
  std::vector<std::string> kinds{"claude", "codex"};

  Json build(double now) const {
    return inbox_state_json({.herd = herd, .pending = pending, .note = note, .theme = theme, .folders = folders,
                             .kinds = kinds, .now = now});
  }
};

// Sets only the pane, the status and the time the status began; everything else keeps Agent's
// defaults.
Agent agent(std::string pane, AgentStatus status, double since = 0) {
  Agent a;
  a.pane_id = std::move(pane);
  a.status = status;
  a.since = since;
  return a;
}

// A question line then two numbered choices, the first under the cursor; OnlyBlockedAgentsAsk
// expects from it an ask of 16 bytes and two choices.
const std::vector<std::string> kQuestion = {"Which layout?", "❯ 1. Grid of cards", "  2. One table"};

TEST(InboxState, DemoHerdAsPhonesSeeIt) {
  Inputs in;
  in.herd = demo_herd(1000.0);
  const Json doc = in.build(1010.0);
  EXPECT_EQ(doc["link"], "DEMO HERD");
  EXPECT_EQ(doc["link_live"], false);
  // The tally counts each status in a fixed order, parts joined by a middle dot.
  EXPECT_EQ(doc["tally"], "1 needs you \u00b7 1 done \u00b7 1 working \u00b7 1 idle");
  EXPECT_EQ(doc["skin"], in.theme);
  EXPECT_EQ(doc["folders"], Json({"/a", "/b"}));
  EXPECT_EQ(doc["kinds"], Json({"claude", "codex"}));
  EXPECT_EQ(doc["last_note"], nullptr);

  const Json& agents = doc["agents"];
  ASSERT_EQ(agents.size(), 4u);
  // Attention order: the question first, then done, working, idle.
  std::vector<std::string> panes, states;
  for (const Json& a : agents) {
    panes.push_back(a["pane"]);
    states.push_back(a["state"]);
    // Every agent entry carries the same 12 keys, whatever its state.
    EXPECT_EQ(a.size(), 12u);
  }
  EXPECT_EQ(panes, (std::vector<std::string>{"w2:p1", "w4:p1", "w1:p1", "w3:p1"}));
  EXPECT_EQ(states, (std::vector<std::string>{"blocked", "done", "working", "idle"}));

  const Json& api = agents[0];
  EXPECT_EQ(api["label"], "CODEX");
  EXPECT_EQ(api["project"], "api");
  EXPECT_EQ(api["needs"], true);
  EXPECT_EQ(api["since_secs"], 150u);
  const Json api_choices = Json::array({Json{{"key", "1"}, {"label", "Yes"}},
                                       Json{{"key", "2"}, {"label", "No, and tell Codex what to do differently"}}});
  EXPECT_EQ(api["choices"], api_choices);
  // The ask is exactly what screen_question finds on the screen of the second herd agent, the one
  // that sorts first here.
  EXPECT_EQ(api["ask"], screen_question(in.herd.agents[1].screen).ask);
  EXPECT_EQ(api["ask"].get<std::string>().size(), 16u);
  EXPECT_EQ(api["screen"].size(), 9u);
  EXPECT_EQ(api["summary"], "add Stripe checkout");
  EXPECT_EQ(api["turns"].size(), 7u);
  const Json first_turn = {{"role", "user"}, {"text", "add Stripe checkout to the dashboard, then ship it to staging"}};
  EXPECT_EQ(api["turns"][0], first_turn);
  EXPECT_EQ(api["pending"], nullptr);

  const Json& infra = agents[1];
  // A done agent that has been seen no longer needs you; NeedsSinceAndPending shows an unseen done
  // agent does.
  EXPECT_EQ(infra["needs"], false) << "seen";
  EXPECT_EQ(infra["summary"], "Checkpointing works; the backfill resumes from the last offset. 212 passed.");
  EXPECT_EQ(infra["ask"], "");
  EXPECT_EQ(infra["choices"], Json::array());

  EXPECT_EQ(agents[2]["summary"], "writing UsageChart.tsx") << "a working agent keeps its own summary";
  EXPECT_EQ(agents[3]["summary"], "") << "idle without turns or summary";
  EXPECT_EQ(agents[3]["since_secs"], 1810u);

  // Compact, keys sorted.
  const std::string text = dump_json(doc);
  // "agents" sorts before every other key, and "ask" first within an agent, so the text opens with
  // the first agent's ask.
  EXPECT_TRUE(text.starts_with(R"({"agents":[{"ask":")"));
  EXPECT_EQ(text, doc.dump());
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(InboxState, EmptyHerd) {
  Inputs in;
  // An up state puts its version in link and makes link_live true, unlike the demo herd.
  in.herd.state = TavroState::up("1.2.0");
  in.folders.clear();
  const Json doc = in.build(5);
  EXPECT_EQ(doc["agents"], Json::array());
  EXPECT_EQ(doc["folders"], Json::array());
  EXPECT_EQ(doc["tally"], "no agents");
  EXPECT_EQ(doc["link"], "tavro 1.2.0");
  EXPECT_EQ(doc["link_live"], true);
  // An empty herd still gets the full turn budget of 12000.
  EXPECT_EQ(inbox_turn_budget(0), 12000u);
}

TEST(InboxState, OnlyBlockedAgentsAsk) {
  Inputs in;
  // Every status gets the same question screen, so only the status decides whether ask and choices
  // are filled.
  for (AgentStatus s : {AgentStatus::blocked, AgentStatus::done, AgentStatus::working, AgentStatus::idle,
                        AgentStatus::unknown}) {
    Agent a = agent(std::string("p") + std::string(status_name(s)), s);
    a.screen = kQuestion;
    in.herd.agents.push_back(a);
  }
  const Json doc = in.build(0);
  for (const Json& a : doc["agents"]) {
    if (a["state"] == "blocked") {
      EXPECT_EQ(a["ask"].get<std::string>().size(), 16u);
      EXPECT_EQ(a["choices"].size(), 2u);
    } else {
      EXPECT_EQ(a["ask"], "") << a["state"];
      EXPECT_EQ(a["choices"], Json::array()) << a["state"];
    }
  }
  // An unknown status adds its own part after idle; the demo tally, with none, has no such part.
  EXPECT_EQ(doc["tally"], "1 needs you \u00b7 1 done \u00b7 1 working \u00b7 1 idle \u00b7 1 unknown");
}

TEST(InboxState, NeedsSinceAndPending) {
  Inputs in;
  Agent seen_done = agent("a", AgentStatus::done);
  seen_done.seen = true;
  // now is 10: c's status began at 50, later than now, and d's at 7.9.
  in.herd.agents = {seen_done, agent("b", AgentStatus::done), agent("c", AgentStatus::blocked, 50.0),
                    agent("d", AgentStatus::working, 7.9)};
  // Entries are pane, key, label and due time: c has two and only its first is shown; d's is due
  // at 11.5, 1.5s after now, giving left_ms 1500.
  in.pending = {{"c", "1", std::string(100, 'x'), 9.0}, {"c", "2", "", 12.0}, {"d", "enter", "", 11.5}};
  const Json doc = in.build(10.0);
  std::map<std::string, Json> by_pane;
  for (const Json& a : doc["agents"]) by_pane[a["pane"]] = a;
  EXPECT_EQ(by_pane["a"]["needs"], false);
  EXPECT_EQ(by_pane["b"]["needs"], true);
  EXPECT_EQ(by_pane["c"]["needs"], true);
  EXPECT_EQ(by_pane["d"]["needs"], false);
  EXPECT_EQ(by_pane["c"]["since_secs"], 0u) << "a change later than now";
  // since_secs counts whole seconds: 10 − 7.9 = 2.1 gives 2.
  EXPECT_EQ(by_pane["d"]["since_secs"], 2u);
  // The first entry of the pane; past its due time but unsent: 0 left.
  EXPECT_EQ(by_pane["c"]["pending"], (Json{{"key", "1"}, {"label", std::string(80, 'x')}, {"left_ms", 0}}));
  EXPECT_EQ(by_pane["d"]["pending"], (Json{{"key", "enter"}, {"label", ""}, {"left_ms", 1500}}));
  EXPECT_EQ(by_pane["a"]["pending"], nullptr);

  // A start of -1e300 puts now − since far past the uint64 range, so since_secs is held at the
  // largest uint64 instead of overflowing.
  Agent ancient = agent("e", AgentStatus::idle, -1e300);
  in.herd.agents = {ancient};
  EXPECT_EQ(in.build(0)["agents"][0]["since_secs"], std::numeric_limits<std::uint64_t>::max());
}

TEST(InboxState, NoteLivesEightSeconds) {
  Inputs in;
  // The third value is when the note stops showing: at 17.9 it appears with only its id and text,
  // at 18.0 it is gone.
  in.note = InboxNote{2, "w1 \u2190 1 taken back, nothing sent", 18.0};
  EXPECT_EQ(in.build(17.9)["last_note"], (Json{{"id", 2}, {"text", "w1 \u2190 1 taken back, nothing sent"}}));
  EXPECT_EQ(in.build(18.0)["last_note"], nullptr);
}

TEST(InboxState, LabelsScreensAndTurnsAreCut) {
  Inputs in;
  Agent a = agent("p", AgentStatus::blocked);
  const std::string long_label(100, 'y');
  for (int i = 0; i < 45; ++i) a.screen.push_back("line " + std::to_string(i));
  a.screen.push_back("Pick one?");
  a.screen.push_back("❯ 1. " + long_label);
  // This 405-character choice line is cut to 300 characters by ellipsize.
  a.screen.push_back("  2. " + std::string(400, 'z'));
  // One 3500-character turn is cut to at most 3000 characters and ends with the ellipsis.
  a.turns = make_turn_list({Turn{std::string(3500, 'q'), TurnRole::assistant}});
  in.herd.agents = {a};
  const Json doc = in.build(0);
  const Json& out = doc["agents"][0];
  EXPECT_EQ(out["choices"][0]["label"], std::string(80, 'y')) << "80 characters, no ellipsis";
  ASSERT_EQ(out["screen"].size(), 40u);
  EXPECT_EQ(out["screen"][0], "line 8");
  EXPECT_EQ(out["screen"][39], ellipsize("  2. " + std::string(400, 'z'), 300));
  EXPECT_EQ(char_count(out["screen"][39].get<std::string>()), 300u);
  EXPECT_LE(char_count(out["turns"][0]["text"].get<std::string>()), 3000u);
  EXPECT_TRUE(out["turns"][0]["text"].get<std::string>().ends_with(kEllipsis));
}

TEST(InboxState, ConversationBudgetSpreadsOverTheHerd) {
  // The budget is 12000 bytes up to 10 agents, then 120000 divided by the count (20 gives 6000),
  // held at 2000 from 60 agents on.
  EXPECT_EQ(inbox_turn_budget(1), 12000u);
  EXPECT_EQ(inbox_turn_budget(10), 12000u);
  EXPECT_EQ(inbox_turn_budget(20), 6000u);
  EXPECT_EQ(inbox_turn_budget(60), 2000u);
  EXPECT_EQ(inbox_turn_budget(61), 2000u);
  EXPECT_EQ(inbox_turn_budget(500), 2000u);

  Inputs in;
  std::vector<Turn> turns;
  // 50 turns of 150 bytes (7500 bytes) per agent, far over the 2000 bytes that 61 agents each get.
  for (int i = 0; i < 50; ++i) turns.push_back({std::string(150, static_cast<char>('a' + i % 26)), TurnRole::user});
  for (int i = 0; i < 61; ++i) {
    Agent a = agent("p" + std::to_string(i), AgentStatus::working);
    a.turns = make_turn_list(turns);
    in.herd.agents.push_back(a);
  }
  const Json doc = in.build(0);
  for (const Json& a : doc["agents"]) {
    std::size_t bytes = 0;
    for (const Json& t : a["turns"]) bytes += t["text"].get<std::string>().size();
    EXPECT_EQ(a["turns"].size(), 13u);  // 13 × 150 ≤ 2000 < 14 × 150
    EXPECT_LE(bytes, 2000u);
  }
}

// Parses the transcript line by line and collects every turn; a last line without a newline is
// still taken, as the npos from find is clamped to the text's size.
std::vector<Turn> transcript_turns(const std::filesystem::path& file, bool codex) {
  std::vector<Turn> turns;
  const std::string text = testing::read_file(file);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    for (Turn& t : parse_transcript_line(std::string_view(text).substr(start, end - start), codex)) {
      turns.push_back(std::move(t));
    }
    start = end + 1;
  }
  return turns;
}

TEST(InboxState, RealPermissionScreensGiveTheirQuestions) {
  TROVIK_REQUIRE_FIXTURES(dir, "screens");
  Inputs in;
  std::vector<std::vector<std::string>> screens;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    Agent a = agent(entry.path().filename().string(), AgentStatus::blocked);
    // Each fixture file becomes a blocked agent named by its file, its screen cut to 40 lines by
    // screen_lines.
    a.screen = screen_lines(testing::read_file(entry.path()), 40);
    in.herd.agents.push_back(a);
  }
  // At least 10 screens, and 8 of them with choices, keep the test from passing on an empty or
  // unreadable fixture folder.
  ASSERT_GE(in.herd.agents.size(), 10u);
  const Json doc = in.build(0);
  std::size_t with_choices = 0;
  for (const Json& out : doc["agents"]) {
    // Output is in attention order, not directory order, so each entry is matched back to its
    // agent by pane.
    const Agent& a = *std::find_if(in.herd.agents.begin(), in.herd.agents.end(),
                                   [&](const Agent& x) { return x.pane_id == out["pane"]; });
    const ScreenQuestion q = screen_question(a.screen);
    EXPECT_EQ(out["ask"], q.ask) << a.pane_id;
    ASSERT_EQ(out["choices"].size(), q.choices.size()) << a.pane_id;
    for (std::size_t i = 0; i < q.choices.size(); ++i) {
      EXPECT_EQ(out["choices"][i]["key"], q.choices[i].key);
      // Each label is the first 80 characters of the one screen_question found.
      EXPECT_EQ(out["choices"][i]["label"], std::string(first_chars(q.choices[i].label, 80)));
    }
    if (!q.choices.empty()) ++with_choices;
    // A screen of at most 40 lines goes out whole.
    EXPECT_EQ(out["screen"].size(), a.screen.size());
  }
  EXPECT_GE(with_choices, 8u);
  // One screen as a person reads it.
  for (const Json& out : doc["agents"]) {
    if (out["pane"] != "claudeless_v2.1.12_permission_bash_command.txt") continue;
    const Json choices = Json::array({Json{{"key", "1"}, {"label", "Yes"}},
                                      Json{{"key", "2"}, {"label", "Yes, allow reading from etc/ from this project"}},
                                      Json{{"key", "3"}, {"label", "No"}}});
    EXPECT_EQ(out["choices"], choices);
  }
}

TEST(InboxState, RealTranscriptsGiveTheirLatestTurns) {
  TROVIK_REQUIRE_FIXTURES(claude, "claude-code");
  TROVIK_REQUIRE_FIXTURES(codex, "codex");
  Inputs in;
  std::vector<std::vector<Turn>> all;
  for (const auto& [folder, is_codex] : {std::pair{claude, false}, std::pair{codex, true}}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      Agent a = agent(entry.path().filename().string(), AgentStatus::done);
      a.turns = make_turn_list(transcript_turns(entry.path(), is_codex));
      in.herd.agents.push_back(a);
    }
  }
  // 120000 spread over 15 agents gives 8000 bytes each.
  const std::size_t budget = inbox_turn_budget(in.herd.agents.size());
  EXPECT_EQ(budget, 8000u);  // 15 transcripts
  const Json doc = in.build(0);
  for (const Json& out : doc["agents"]) {
    const Agent& a = *std::find_if(in.herd.agents.begin(), in.herd.agents.end(),
                                   [&](const Agent& x) { return x.pane_id == out["pane"]; });
    const std::vector<Turn>& turns = *a.turns;
    if (turns.empty()) {  // a file of side-chain lines only
      EXPECT_TRUE(out["turns"].empty());
      continue;
    }
    ASSERT_FALSE(out["turns"].empty()) << a.pane_id;
    // At most 30 turns, each at most 3000 characters, together within the budget.
    EXPECT_LE(out["turns"].size(), 30u);
    std::size_t bytes = 0;
    for (const Json& t : out["turns"]) {
      bytes += t["text"].get<std::string>().size();
      EXPECT_LE(char_count(t["text"].get<std::string>()), 3000u);
    }
    EXPECT_LE(bytes, budget) << a.pane_id;
    // The newest turn is the transcript's last, oldest first before it.
    const Json& last = out["turns"].back();
    EXPECT_EQ(last["role"], std::string(turn_role_name(turns.back().role))) << a.pane_id;
    const std::string& text = last["text"].get_ref<const std::string&>();
    // A cut text ends with the ellipsis; its 3 bytes are dropped, and what remains must begin the
    // transcript's last turn.
    const std::string_view kept = std::string_view(text).substr(0, text.ends_with(kEllipsis) ? text.size() - 3 : text.size());
    EXPECT_TRUE(turns.back().text.starts_with(kept)) << a.pane_id;
    const auto said = last_assistant_text(turns);
    // The summary of a done agent is its last assistant text, or empty when it has none.
    EXPECT_EQ(out["summary"], said.value_or("")) << a.pane_id;
  }
}

}  // namespace
}  // namespace trovik
