/*
 * Tests the commands on the application object: stop, close, prompt and starting agents. It also
 * tests the helpers that list startable kinds and known folders, expand a leading tilde and label
 * folders. Each test builds an AppRig either on the demo herd, where commands change only the herd
 * and post notes, or connected, where commands become TavroRequests read back with `sent()`. The
 * Start fixture runs in a fresh temporary folder, so folder checks see a real directory. Two tests
 * run with the dev log and inspect the logged events.
 */
#include "src/shade/commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "src/shade/answer_commands.h"
#include "tests/src/shade/app_rig.h"
#include "tests/src/shade/dev_log_child.h"

namespace trovik {
namespace {

using testing::AppRig;
using testing::make_agent;
using testing::ScopedEnv;
using testing::yes_no_screen;

namespace fs = std::filesystem;

// The one request sent, which must be a T.
template <class T>
T only(const std::vector<TavroRequest>& sent) {
  EXPECT_EQ(sent.size(), 1u);
  // Returning a default T after a failed expectation lets the caller's checks fail instead of
  // touching a missing request.
  if (sent.size() != 1) return T{};
  const T* r = std::get_if<T>(&sent[0].value);
  EXPECT_NE(r, nullptr);
  return r ? *r : T{};
}

TEST(Stop, InterruptsOrSaysTheDemoHasNothingToStop) {
  AppRig demo;
  demo.use_demo_herd();
  // The demo sends nothing and only posts a note.
  stop_agent(demo.app, "w1:p1", 0);
  EXPECT_EQ(demo.notice(), "CLAUDE \u2190 esc (demo herd: nothing to stop)");

  AppRig live;
  live.connect();
  live.add(make_agent("p", "api", AgentStatus::working));
  stop_agent(live.app, "p", 0);
  EXPECT_EQ(only<TavroRequest::Interrupt>(live.sent()).pane, "p");
  EXPECT_EQ(live.notice(), "API \u2190 esc (stop)");
}

TEST(Close, TheAgentAndItsPendingAnswerLeaveAtOnce) {
  AppRig rig;
  rig.connect();
  rig.add(make_agent("p", "api", AgentStatus::blocked, yes_no_screen()));
  rig.add(make_agent("q", "web", AgentStatus::blocked, yes_no_screen()));
  // Both answers are held at time 0 and fall due at 2.0.
  answer_agent(rig.app, "p", "1", std::nullopt, 0);
  answer_agent(rig.app, "q", "1", std::nullopt, 0);
  // Armed for p, so the test can show closing p disarms it.
  rig.app.starts.close_armed = CloseArmed{"p", 3.0};
  close_pane(rig.app, "p", 0.5);
  EXPECT_EQ(only<TavroRequest::ClosePane>(rig.sent()).pane, "p");
  EXPECT_EQ(find_agent(rig.app.herd, "p"), nullptr);
  ASSERT_EQ(rig.app.answers.pending.size(), 1u);
  EXPECT_EQ(rig.app.answers.pending[0].pane, "q");
  EXPECT_FALSE(rig.app.starts.close_armed);
  EXPECT_EQ(rig.notice(), "closed API (p)");
  // The closed pane's answer is never sent.
  send_due_answers(rig.app, 2.0);
  const auto sent = rig.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<TavroRequest::SendKeys>(sent[0].value).pane, "q");
}

TEST(Close, ThePaneIdMayBeTheHerdsOwn) {
  // The id is read before the agent leaves: closing the first agent by its
  // own id names it, not the agent that moves into its place; closing the
  // last one reads no freed memory.
  AppRig rig;
  rig.connect();
  rig.add(make_agent("p", "api", AgentStatus::idle));
  rig.add(make_agent("q", "web", AgentStatus::idle));
  // The id is a reference into the herd's own vector, which close_pane erases from.
  close_pane(rig.app, rig.app.herd.agents[0].pane_id, 0);
  EXPECT_EQ(rig.notice(), "closed API (p)");
  EXPECT_EQ(only<TavroRequest::ClosePane>(rig.sent()).pane, "p");
  close_pane(rig.app, rig.app.herd.agents[0].pane_id, 1);
  EXPECT_EQ(rig.notice(), "closed WEB (q)");
  EXPECT_TRUE(rig.app.herd.agents.empty());
}

TEST(Close, WorksInTheDemoHerd) {
  AppRig rig;
  rig.use_demo_herd();
  close_pane(rig.app, "w3:p1", 0);
  EXPECT_EQ(find_agent(rig.app.herd, "w3:p1"), nullptr);
  EXPECT_EQ(rig.notice(), "closed PI (w3:p1)");
}

TEST(Prompt, CleanedTrimmedSentAndNoted) {
  AppRig rig;
  rig.connect();
  rig.add(make_agent("p", "api", AgentStatus::done));
  // Outer blanks are trimmed and the BEL is removed, but the inner tab is kept.
  send_prompt(rig.app, "p", "  run the\ttests\x07 \n", 0);
  const auto& prompt = only<TavroRequest::Prompt>(rig.sent());
  EXPECT_EQ(prompt.pane, "p");
  EXPECT_EQ(prompt.text, "run the\ttests");
  // Sending a prompt marks the agent seen.
  EXPECT_TRUE(rig.agent("p").seen);
  EXPECT_EQ(rig.notice(), "API \u2190 run the\ttests");
}

TEST(Prompt, TheNoteShowsTheFirstFortyCharacters) {
  AppRig rig;
  rig.connect();
  rig.add(make_agent("p", "api", AgentStatus::done));
  std::string text;
  // Each "éx" is two characters, so the note's forty characters are twenty pairs, while the
  // request keeps the whole text.
  for (int i = 0; i < 50; ++i) text += "\u00e9x";  // 100 characters
  send_prompt(rig.app, "p", text, 0);
  EXPECT_EQ(only<TavroRequest::Prompt>(rig.sent()).text, text);
  std::string head;
  for (int i = 0; i < 20; ++i) head += "\u00e9x";
  EXPECT_EQ(rig.notice(), "API \u2190 " + head);
}

TEST(Prompt, NothingButBlanksDoesNothing) {
  AppRig rig;
  rig.connect();
  rig.add(make_agent("p", "api", AgentStatus::done));
  // A control character, a tab and an ideographic space all count as blank.
  send_prompt(rig.app, "p", " \x01\t\u3000 ", 0);
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_FALSE(rig.app.herd.notice);
  EXPECT_FALSE(rig.agent("p").seen);
}

TEST(Prompt, TheDemoAgentReacts) {
  AppRig rig;
  rig.use_demo_herd();
  send_prompt(rig.app, "w3:p1", "write the docs", 5.0);
  EXPECT_EQ(rig.agent("w3:p1").status, AgentStatus::working);
  EXPECT_EQ(rig.notice(), "PI \u2190 write the docs");
}

TEST(PromptLog, LengthIsCountedOnTheCleanedText) {
  // The lambda runs with the dev log on and must return true.
  testing::expect_with_dev_log([](const fs::path&) {
    AppRig rig;
    send_prompt(rig.app, "p", " \x01\x02 ", 0);
    const Json e = testing::logged("prompt");
    // The length is 0 because it is counted after cleaning, and no note is logged.
    return e["pane"] == "p" && e["known"] == false && e["text"]["len"] == 0 && testing::logged("note").is_null();
  });
}

TEST(StartableKinds, FollowTheChannelTheIntegrationsAndTheHerd) {
  AppRig demo;
  demo.use_demo_herd();
  // The demo offers the full list of 24 kinds.
  EXPECT_EQ(startable_kinds(demo.app).size(), 24u);

  AppRig live;
  live.connect();
  // With no integrations and an empty herd, a live feed offers nothing.
  EXPECT_TRUE(startable_kinds(live.app).empty());
  Agent a = make_agent("p", "x", AgentStatus::idle);
  a.agent = "pi";
  live.add(a);
  Agent b = make_agent("q", "y", AgentStatus::idle);
  b.agent = "Claude";  // exact comparison only
  live.add(b);
  // Kinds seen in the herd count, but only on an exact match.
  EXPECT_EQ(startable_kinds(live.app), std::vector<std::string>{"pi"});
  live.live().integrations = std::vector<std::string>{"muse", "codex", "nonsense"};
  // Integrations add codex and muse; the unknown "nonsense" is dropped, and the herd's pi stays.
  EXPECT_EQ(startable_kinds(live.app), (std::vector<std::string>{"codex", "pi", "muse"}));
}

TEST(KnownFolders, DistinctSortedNotBlankAtMostForty) {
  AppRig rig;
  rig.connect();  // the workspaces come from the multiplexer
  Agent a = make_agent("p", "x", AgentStatus::idle);
  a.cwd = "C:\\a\\";
  rig.add(a);
  Agent b = make_agent("q", "y", AgentStatus::idle);
  b.cwd = "  ";
  rig.add(b);
  rig.add(make_agent("r", "z", AgentStatus::idle));  // no folder
  // The blank cwd, the agent with no folder and the empty workspace folder are dropped. "C:\a" and
  // "C:\a\" stay distinct strings, and /srv/b appears once.
  rig.live().workspace_folders = {{"C:\\a", "w1"}, {"/srv/b", "w2"}, {"", "w3"}};
  rig.app.starts.folders = {"/srv/b", "/home/u/c"};
  EXPECT_EQ(known_folders(rig.app), (std::vector<std::string>{"/home/u/c", "/srv/b", "C:\\a", "C:\\a\\"}));

  // Fifty more folders make 54 distinct ones. Sorted by bytes, "/f/100" to "/f/149" come first, so
  // the forty kept end at "/f/139".
  for (int i = 0; i < 50; ++i) rig.app.starts.folders.push_back("/f/" + std::to_string(100 + i));
  const auto folders = known_folders(rig.app);
  ASSERT_EQ(folders.size(), 40u);
  EXPECT_EQ(folders.front(), "/f/100");
  EXPECT_EQ(folders.back(), "/f/139");
}

TEST(HomeExpansion, Table) {
  const std::optional<std::string> home = "/home/u";
  struct Case {
    std::string folder;
    std::optional<std::string> home;
    std::string expanded;
  };
  // Trailing separators go, inner backslashes stay, "~user" and a tilde past the start are
  // untouched, and no home leaves the text as it is. A home of "/" gives "", and a home's trailing
  // backslash is not doubled.
  const Case cases[] = {
      {"~", home, "/home/u"},
      {"~/", home, "/home/u"},
      {"~/src/app/", home, "/home/u/src/app"},
      {"~\\src\\app\\\\", home, "/home/u/src\\app"},
      {"~user/x", home, "~user/x"},
      {"/abs/~/x/", home, "/abs/~/x/"},
      {"~/x", std::nullopt, "~/x"},
      {"~", std::string("/"), ""},
      {"~/x", std::string("C:\\Users\\u\\"), "C:\\Users\\u\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand_home(c.folder, c.home), c.expanded) << c.folder;
}

TEST(HomeExpansion, HomeThenUserProfile) {
  struct Case {
    std::optional<std::string> home, profile, found;
  };
  // HOME wins, an empty HOME falls to USERPROFILE, and an empty USERPROFILE counts as none.
  const Case cases[] = {
      {"/home/u", "C:\\Users\\u", "/home/u"},
      {std::nullopt, "C:\\Users\\u", "C:\\Users\\u"},
      {"", "C:\\Users\\u", "C:\\Users\\u"},  // an empty HOME counts as unset
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv home("HOME", c.home);
    ScopedEnv profile("USERPROFILE", c.profile);
    EXPECT_EQ(home_folder(), c.found);
  }
}

TEST(FolderLabel, TheLastName) {
  // Trailing separators of either kind are skipped; a string of only separators gives "".
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\work\\app\\", "app"}, {"/home/u/src/", "src"}, {"app", "app"},
      {"/\\//", ""},              {"", ""},                {"~/x/y", "y"},
  };
  for (const auto& [folder, label] : cases) EXPECT_EQ(new_agent_folder_label(folder), label) << folder;
}

// Starting agents with the multiplexer reached, in a real temporary folder.
class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    // A real directory is needed, because starts refuse folders that do not exist.
    std::string tmpl = (fs::temp_directory_path() / "trovik-start-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    fs::create_directories(root / "app");
    folder = (root / "app").string();
    rig.connect();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  bool start(std::string_view kind, std::string_view where, double now, StartFrom from = StartFrom::bar,
             std::string_view prompt = "") {
    return start_agent(rig.app, kind, where, prompt, from, now);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& r : rig.sent()) {
      if (const auto* s = std::get_if<TavroRequest::StartAgent>(&r.value)) out.push_back(s->name);
    }
    return out;
  }

  AppRig rig;
  fs::path root;
  std::string folder;
};

TEST_F(Start, SendsTheRequestAndRemembersTheFolder) {
  Agent a = make_agent("p", "x", AgentStatus::idle);
  a.agent = "claude";
  a.cwd = folder;
  a.workspace_id = "w7";
  rig.add(a);
  // The padded folder is trimmed and the prompt loses its control character. The workspace w7 is
  // taken from the herd agent whose cwd matches.
  EXPECT_TRUE(start("claude", "  " + folder + "  ", 1.0, StartFrom::bar, "  fix\x01 it  "));
  const auto& req = only<TavroRequest::StartAgent>(rig.sent());
  EXPECT_EQ(req.kind, "claude");
  EXPECT_EQ(req.name, "claude");
  EXPECT_EQ(req.folder, folder);
  EXPECT_EQ(req.workspace, "w7");
  EXPECT_EQ(req.prompt, "fix it");
  EXPECT_EQ(rig.app.starts.folders, std::vector<std::string>{folder});
  EXPECT_EQ(rig.notice(), "starting CLAUDE in app\u2026");
  ASSERT_EQ(rig.app.starts.recent.size(), 1u);
  // The name is kept with its time, so names stay taken for a while after a start.
  EXPECT_EQ(rig.app.starts.recent[0], (std::pair<std::string, double>{"claude", 1.0}));

  // Again in the same folder: kept once; a blank prompt is none.
  EXPECT_TRUE(start("claude", folder, 2.0, StartFrom::bar, " \t "));
  // A prompt of only blanks is sent as none, and the same folder is not stored twice.
  EXPECT_EQ(only<TavroRequest::StartAgent>(rig.sent()).prompt, std::nullopt);
  EXPECT_EQ(rig.app.starts.folders.size(), 1u);
}

TEST_F(Start, TheWorkspaceMayComeFromTheSnapshot) {
  rig.live().integrations = std::vector<std::string>{"codex"};
  rig.live().workspace_folders = {{"/elsewhere", "w1"}, {folder, "w2"}};
  // With no herd agent in the folder, the workspace comes from the snapshot's folder list; without
  // the list there is none.
  EXPECT_TRUE(start("codex", folder, 0));
  EXPECT_EQ(only<TavroRequest::StartAgent>(rig.sent()).workspace, "w2");
  rig.live().workspace_folders.clear();
  EXPECT_TRUE(start("codex", folder, 0));
  EXPECT_EQ(only<TavroRequest::StartAgent>(rig.sent()).workspace, std::nullopt);
}

TEST_F(Start, NamesAvoidTheHerdAndRecentStarts) {
  rig.live().integrations = std::vector<std::string>{"claude", "codex"};
  EXPECT_TRUE(start("claude", folder, 0));
  EXPECT_TRUE(start("claude", folder, 10));
  EXPECT_TRUE(start("claude", folder, 44.9));
  // Starts at 0, 10 and 44.9 all fall within 45 s of each other, so the names count up.
  EXPECT_EQ(names(), (std::vector<std::string>{"claude", "claude-2", "claude-3"}));
  // 45 s after the first start its name is free again.
  EXPECT_TRUE(start("claude", folder, 45.0));
  // At 45.0 the start at 0 has aged out, freeing "claude", while the later starts still hold the
  // other names.
  EXPECT_EQ(names(), std::vector<std::string>{"claude"});
  EXPECT_EQ(rig.notice(), "starting CLAUDE in app\u2026");

  // A herd agent named codex-2 does not take "codex".
  rig.add(make_agent("p", "codex-2", AgentStatus::idle));
  EXPECT_TRUE(start("codex", folder, 50));
  // "codex" is free at 50; at 51 it is recent and "codex-2" is in the herd, so the next free name
  // is codex-3.
  EXPECT_TRUE(start("codex", folder, 51));
  EXPECT_EQ(names(), (std::vector<std::string>{"codex", "codex-3"}));
}

TEST_F(Start, RefusalsAreNotesAndChangeNothing) {
  rig.live().integrations = std::vector<std::string>{"claude"};
  struct Case {
    std::string kind, folder, note;
  };
  // An unknown or missing kind is refused before the folder. A blank, relative, missing or ~user
  // folder is refused as not a folder.
  const Case cases[] = {
      {"codex", folder, "Tavro does not find codex on this machine"},
      {"bogus", folder, "Tavro does not find bogus on this machine"},
      {"claude", "   ", "not a folder on this machine: "},
      {"claude", "relative/app", "not a folder on this machine: relative/app"},
      {"claude", folder + "/missing", "not a folder on this machine: " + folder + "/missing"},
      {"claude", "~user", "not a folder on this machine: ~user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_FALSE(start(c.kind, c.folder, 0));
    EXPECT_EQ(rig.notice(), c.note);
  }
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_TRUE(rig.app.starts.recent.empty());
  EXPECT_TRUE(rig.app.starts.folders.empty());
}

TEST_F(Start, TheHomeFolderIsExpanded) {
  rig.live().integrations = std::vector<std::string>{"pi"};
  // HOME points at the temporary root, so "~/app/" expands to the real folder without its trailing
  // slash.
  ScopedEnv home("HOME", root.string());
  EXPECT_TRUE(start("pi", "~/app/", 0));
  EXPECT_EQ(only<TavroRequest::StartAgent>(rig.sent()).folder, (root / "app").string());
  EXPECT_TRUE(start("pi", "~", 1));
  EXPECT_EQ(only<TavroRequest::StartAgent>(rig.sent()).folder, root.string());
}

TEST_F(Start, NothingBeforeTheMultiplexerAnswered) {
  // Setup mode means the multiplexer has not answered yet.
  rig.app.feed.mode = TavroSetup{};
  EXPECT_FALSE(start("claude", folder, 0));
  EXPECT_EQ(rig.notice(), "no Tavro yet \u00b7 install or start it, then start agents");
  EXPECT_TRUE(rig.sent().empty());
}

TEST_F(Start, PhoneStartsUseKnownFoldersAndWaitFiveSeconds) {
  rig.live().integrations = std::vector<std::string>{"claude"};
  rig.app.starts.folders = {"/only/started"};
  // A folder that is only in started_folders is known; a trailing slash makes another folder.
  EXPECT_FALSE(start("claude", "/only/started/", 0, StartFrom::phone));
  EXPECT_EQ(rig.notice(), "a phone asked to start an agent in a folder the bar does not know: refused");
  EXPECT_EQ(rig.app.starts.last_phone_start, -kNever);
  EXPECT_TRUE(start("claude", "/only/started", 10.0, StartFrom::phone));
  EXPECT_EQ(only<TavroRequest::StartAgent>(rig.sent()).folder, "/only/started");
  EXPECT_EQ(rig.app.starts.folders.size(), 1u);  // phones add no folder

  // 14.9 is within five seconds of the start at 10.0 and is refused; 15.0 is just allowed.
  EXPECT_FALSE(start("claude", "/only/started", 14.9, StartFrom::phone));
  EXPECT_EQ(rig.notice(), "a phone asked for another start too soon: refused");
  EXPECT_DOUBLE_EQ(rig.app.starts.last_phone_start, 10.0);
  EXPECT_TRUE(start("claude", "/only/started", 15.0, StartFrom::phone));
  EXPECT_TRUE(rig.sent().size() == 1u);
}

TEST(DemoStart, NothingStartsAndTheFormStaysOpen) {
  AppRig rig;
  rig.use_demo_herd();
  // Returning false keeps the form open. The next free name is claude-2 because the demo herd
  // already has a claude.
  EXPECT_FALSE(start_agent(rig.app, "claude", "~/shop/web", "", StartFrom::bar, 0));
  // The demo herd's claude is named claude: the demo names the next one claude-2.
  EXPECT_EQ(rig.notice(), "demo herd: nothing to start (CLAUDE-2 in web)");
  EXPECT_TRUE(rig.app.starts.recent.empty());
  EXPECT_TRUE(rig.app.starts.folders.empty());
  // Only emptiness is tested without the multiplexer.
  EXPECT_FALSE(start_agent(rig.app, "muse", "nowhere/x", "", StartFrom::bar, 0));
  EXPECT_EQ(rig.notice(), "demo herd: nothing to start (MUSE in x)");
  EXPECT_FALSE(start_agent(rig.app, "muse", " ", "", StartFrom::bar, 0));
  EXPECT_EQ(rig.notice(), "not a folder on this machine: ");

  // A phone start that passed its checks has moved the timer even so.
  EXPECT_FALSE(start_agent(rig.app, "pi", "~/docs", "", StartFrom::phone, 7.0));
  EXPECT_EQ(rig.notice(), "demo herd: nothing to start (PI-2 in docs)");
  EXPECT_DOUBLE_EQ(rig.app.starts.last_phone_start, 7.0);
}

TEST(StartLog, TheStartEventComesFirst) {
  testing::expect_with_dev_log([](const fs::path&) {
    AppRig rig;
    rig.app.feed.mode = TavroSetup{};
    (void)start_agent(rig.app, "claude", "/x", "a b c", StartFrom::phone, 0);
    // The start event is logged first even though setup mode then refuses the start. It records
    // the phone origin, the five-character prompt length and all 24 kinds, with claude first.
    const Json e = testing::logged_events().at(0);
    return e["ev"] == "start" && e["kind"] == "claude" && e["folder"] == "/x" && e["phone"] == true &&
           e["prompt"]["len"] == 5 && e["kinds"].size() == 24 && e["kinds"][0] == "claude";
  });
}

}  // namespace
}  // namespace trovik
