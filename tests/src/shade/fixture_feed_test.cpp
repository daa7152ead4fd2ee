// Real agents' screens and transcripts carried the whole way: the test
// multiplexer serves each captured permission screen on a blocked agent over
// its socket, the worker reads it, the tail worker follows real transcript
// files named by the panes, and the inbox a phone reads shows the choices, the
// ask and the turns that the same data gives in process.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/herd/herd_ops.h"
#include "core/herd/screen.h"
#include "core/transcript/transcript.h"
#include "src/remote/inbox_state.h"
#include "src/shade/app.h"
#include "src/shade/inbox_publish.h"
#include "tests/src/shade/app_env.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_mux.h"

namespace trovik {
namespace {

using namespace std::chrono_literals;
using testing::AppEnv;
using testing::FakeHost;
using testing::frames_until;
using testing::TestMux;

// A loaded two-core machine reads twenty screens slowly: one connection each.
constexpr auto kPatience = 90s;

// The screens the herd's fixture tests cover, with the number of choices they
// find in each. The capture with colour escapes reaches the worker without
// them (it asks for "strip_ansi"), so it must read as its plain twin.
struct ScreenCase {
  std::string_view file;
  std::size_t choices;
  std::string_view read_as = {};  // the plain capture it must equal
};

constexpr std::string_view kBashTui = "claudeless_v2.1.29_bash_permission_dialog.tui.txt";

const ScreenCase kScreens[] = {
    {"claudeless_v2.1.12_permission_bash_command.txt", 3},
    {"claudeless_v2.1.12_permission_edit_file.txt", 3},
    {"claudeless_v2.1.12_permission_write_file.txt", 3},
    {"claudeless_v2.1.12_permission_trust_folder.txt", 2},
    {kBashTui, 3},
    {"claudeless_v2.1.29_bash_permission_dialog.tui.ansi.txt", 3, kBashTui},
    {"claudeless_v2.1.29_edit_permission_dialog.tui.txt", 3},
    {"claudeless_v2.1.29_trust_folder_dialog.tui.txt", 3},
    {"claudeless_v2.1.29_write_permission_dialog.tui.txt", 3},
    {"codex_tui_snapshot_approval_modal_exec.snap", 3},
    {"issue_anthropics-claude-code-18341_edit_prompt_v2.1.7.txt", 3},
    {"issue_anthropics-claude-code-34007_bash_prompt.txt", 3},
    {"issue_kbwo-ccmanager-113_edit_prompt_v2.0.27.txt", 3},
    {"issue_openai-codex-39939_claude_edit_prompt_reference.txt", 3},
    // Legacy Codex prompts pick by letter; the quoted snapshot and the
    // idle or long sessions hold no numbered choices.
    {"issue_openai-codex-392_legacy_allow_command.txt", 0},
    {"issue_openai-codex-400_legacy_allow_apply_patch.txt", 0},
    {"codex_tui_snapshot_approval_modal_patch_old.snap", 0},
    {"spotter_short.terminal.txt", 0},
    {"spotter_tool_heavy.terminal.txt", 0},
    {"spotter_subagent.terminal.txt", 0},
};

Json pane(std::string id, std::string_view kind, std::string_view status) {
  return Json{{"pane_id", std::move(id)},
              {"workspace_id", "w1"},
              {"agent", std::string(kind)},
              {"agent_status", std::string(status)},
              {"cwd", "/home/me/project"}};
}

// The inbox agents by pane.
std::map<std::string, Json> by_pane(const Json& doc) {
  std::map<std::string, Json> out;
  for (const Json& a : doc["agents"]) out[a["pane"].get<std::string>()] = a;
  return out;
}

// The inbox of the app's herd with each agent changed by `fill`, built by the
// function the phone server's inbox comes from.
template <class Fill>
Json reference_inbox(const Herd& live, double now, Fill fill) {
  Herd herd = live;
  for (Agent& a : herd.agents) fill(a);
  const Json theme = Json::object();
  return inbox_state_json(InboxInputs{herd, {}, std::nullopt, theme, {}, {}, now});
}

class FixtureFeed : public ::testing::Test {
 protected:
  std::unique_ptr<ShadeApp> start() {
    env.set("TAVRO_SOCKET_PATH", mux.socket_path());
    return make_shade_app(host, LaunchOptions{}, {ShadeSettings{}});
  }

  // Declared first, so that the app and the multiplexer are gone before the
  // variables are put back.
  AppEnv env;
  FakeHost host;
  TestMux mux;
};

TEST_F(FixtureFeed, RealScreensReachThePhoneWithTheirChoices) {
  TROVIK_REQUIRE_FIXTURES(dir, "screens");
  std::vector<Json> panes;
  std::map<std::string, const ScreenCase*> case_of;
  for (const ScreenCase& c : kScreens) {
    const std::string id = "w1:p" + std::to_string(panes.size() + 1);
    panes.push_back(pane(id, "claude", "blocked"));
    case_of[id] = &c;
  }
  mux.set_panes(panes);
  for (const auto& [id, c] : case_of) {
    ASSERT_TRUE(mux.set_screen_file(id, dir / std::string(c->file)).has_value()) << c->file;
  }
  auto app = start();

  // Every blocked agent's screen read over the socket at the revision served.
  ASSERT_TRUE(frames_until(
      *app, host,
      [&] {
        return std::ranges::all_of(case_of, [&](const auto& entry) {
          const Agent* a = find_agent(app->herd, entry.first);
          return a && a->screen_revision == mux.revision(entry.first) && !a->screen.empty();
        });
      },
      kPatience))
      << mux.request_count("agent.read") << " screen reads";

  const double now = host.time;
  const auto got = by_pane(build_inbox(*app, now));
  const auto want = by_pane(reference_inbox(app->herd, now, [&](Agent& a) {
    const ScreenCase& c = *case_of.at(a.pane_id);
    const std::string_view file = c.read_as.empty() ? c.file : c.read_as;
    a.screen = screen_lines(testing::read_file(dir / std::string(file)), 40);
  }));
  ASSERT_EQ(got.size(), std::size(kScreens));
  for (const auto& [id, c] : case_of) {
    SCOPED_TRACE(std::string(c->file));
    const Json& out = got.at(id);
    EXPECT_EQ(out["state"], "blocked");
    EXPECT_EQ(out["needs"], true);
    EXPECT_EQ(out["choices"].size(), c->choices);
    EXPECT_EQ(out["choices"], want.at(id)["choices"]);
    EXPECT_EQ(out["ask"], want.at(id)["ask"]);
    EXPECT_FALSE(out["ask"].get<std::string>().empty());
    // The twin differs only in rows the escapes held, above the question.
    if (c->read_as.empty()) {
      EXPECT_EQ(out["screen"], want.at(id)["screen"]);
    }
  }
  // One screen as a person reads it on the phone.
  const Json bash = Json::array({Json{{"key", "1"}, {"label", "Yes"}},
                                 Json{{"key", "2"}, {"label", "Yes, allow reading from etc/ from this project"}},
                                 Json{{"key", "3"}, {"label", "No"}}});
  EXPECT_EQ(got.at("w1:p1")["choices"], bash);
}

TEST_F(FixtureFeed, ChangedScreenFileBringsTheNewQuestion) {
  TROVIK_REQUIRE_FIXTURES(dir, "screens");
  mux.set_panes({pane("w1:p1", "claude", "blocked")});
  ASSERT_TRUE(mux.set_screen_file("w1:p1", dir / "claudeless_v2.1.12_permission_trust_folder.txt").has_value());
  auto app = start();
  const auto ask = [&] { return build_inbox(*app, host.time)["agents"][0]["ask"].get<std::string>(); };
  ASSERT_TRUE(frames_until(
      *app, host, [&] { return app->herd.agents.size() == 1 && app->herd.agents[0].screen_revision == 1; },
      kPatience));
  const std::string first = ask();
  ASSERT_TRUE(mux.set_screen_file("w1:p1", dir / "claudeless_v2.1.12_permission_edit_file.txt").has_value());
  EXPECT_EQ(mux.revision("w1:p1"), 2u);
  ASSERT_TRUE(frames_until(
      *app, host, [&] { return app->herd.agents[0].screen_revision == 2; }, kPatience));
  EXPECT_NE(ask(), first);
  EXPECT_EQ(build_inbox(*app, host.time)["agents"][0]["choices"].size(), 3u);
}

// The turns of a transcript file, oldest first, as the tail keeps them.
std::vector<Turn> file_turns(const std::filesystem::path& file, bool codex) {
  std::vector<Turn> turns;
  const std::string text = testing::read_file(file);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end == text.size()) break;  // an unfinished last line waits for its line feed
    for (Turn& t : parse_transcript_line(std::string_view(text).substr(start, end - start), codex)) {
      turns.push_back(std::move(t));
    }
    start = end + 1;
  }
  if (turns.size() > 200) turns.erase(turns.begin(), turns.end() - 200);
  return turns;
}

TEST_F(FixtureFeed, RealTranscriptsNamedByThePanesReachThePhone) {
  TROVIK_REQUIRE_FIXTURES(claude, "claude-code");
  TROVIK_REQUIRE_FIXTURES(codex, "codex");
  // Each transcript on a pane of its own, named by the pane's session path.
  std::vector<Json> panes;
  std::map<std::string, std::vector<Turn>> expected;
  std::map<std::string, std::string> file_of;
  for (const auto& [folder, kind] : {std::pair{claude, "claude"}, std::pair{codex, "codex"}}) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    std::ranges::sort(files);
    for (const auto& file : files) {
      const std::string id = "w1:p" + std::to_string(panes.size() + 1);
      Json p = pane(id, kind, "working");
      p["agent_session"] = Json{{"kind", "path"}, {"value", file.string()}};
      panes.push_back(std::move(p));
      expected[id] = file_turns(file, std::string_view(kind) == "codex");
      file_of[id] = file.filename().string();
    }
  }
  ASSERT_GE(panes.size(), 10u);
  mux.set_panes(panes);
  auto app = start();

  ASSERT_TRUE(frames_until(
      *app, host,
      [&] {
        return std::ranges::all_of(expected, [&](const auto& entry) {
          const Agent* a = find_agent(app->herd, entry.first);
          return a && a->turns && a->turns->size() == entry.second.size();
        });
      },
      kPatience));

  const double now = host.time;
  const auto got = by_pane(build_inbox(*app, now));
  const auto want = by_pane(reference_inbox(app->herd, now, [&](Agent& a) {
    a.turns = make_turn_list(expected.at(a.pane_id));
  }));
  std::size_t with_turns = 0;
  for (const auto& [id, turns] : expected) {
    SCOPED_TRACE(file_of[id]);
    EXPECT_EQ(*find_agent(app->herd, id)->turns, turns);
    EXPECT_EQ(got.at(id)["turns"], want.at(id)["turns"]);
    EXPECT_EQ(got.at(id)["summary"], want.at(id)["summary"]);
    if (!turns.empty()) {
      ++with_turns;
      EXPECT_FALSE(got.at(id)["turns"].empty());
    }
  }
  // Only the side-chain files hold no conversation of their own.
  EXPECT_GE(with_turns, panes.size() - 2);
}

}  // namespace
}  // namespace trovik
