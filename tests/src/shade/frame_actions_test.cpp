// The frame's clicks carried out after drawing, on a bare application with a
// fake window and, where it matters, a multiplexer channel the test holds.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "src/shade/frame_actions.h"
#include "src/shade/setup_press.h"
#include "tests/src/shade/app_rig.h"
#include "tests/src/tavro_conn/helpers.h"

namespace trovik {
namespace {

using testing::AppRig;
using testing::make_agent;
using testing::yes_no_screen;

// Builds one frame action; the default pane w1:p1 is the blocked agent the fixture adds first, and
// the key is only read by keys actions.
UiAction act(UiAction::Kind kind, std::string pane = "w1:p1", std::string key = "") {
  return {kind, std::move(pane), std::move(key)};
}

// Gathers, in send order, every request of alternative T from what the rig has sent, moving each
// match out and skipping the other kinds.
template <class T>
std::vector<T> requests_of(AppRig& rig) {
  std::vector<T> out;
  for (TavroRequest& r : rig.sent()) {
    if (auto* v = std::get_if<T>(&r.value)) out.push_back(std::move(*v));
  }
  return out;
}

// Each test starts with two agents, a blocked ada on w1:p1 showing a yes/no screen and a working
// bob on w1:p2, and no multiplexer until the test calls rig.connect().
class FrameActions : public ::testing::Test {
 protected:
  AppRig rig;

  void SetUp() override {
    rig.add(make_agent("w1:p1", "ada", AgentStatus::blocked, yes_no_screen()));
    rig.add(make_agent("w1:p2", "bob", AgentStatus::working));
    rig.agent("w1:p1").screen_revision = 1;
  }
  void apply(std::vector<UiAction> actions, double now) {
    // Qualified with trovik:: so the name means the library's action list and not this fixture
    // class, which shares it.
    carry_out_frame_actions(rig.app, rig.host, trovik::FrameActions(actions.begin(), actions.end()), now);
  }
};

// A front click does three things at once: the herd remembers the pane, the agent counts as seen,
// and the view's prompt-focus counter rises by one.
TEST_F(FrameActions, FrontRemembersThePaneMarksItSeenAndAsksForTheField) {
  apply({act(UiAction::Kind::front, "w1:p2")}, 1.0);
  EXPECT_EQ(rig.app.herd.front, "w1:p2");
  EXPECT_TRUE(rig.agent("w1:p2").seen);
  EXPECT_EQ(rig.app.view.prompt_focus_asked, 1u);
}

// At most one card is tall: clicking another pane moves the tall mark, and clicking the tall pane
// again clears it.
TEST_F(FrameActions, TallTogglesTheOneTallCard) {
  apply({act(UiAction::Kind::tall, "w1:p1")}, 1.0);
  EXPECT_EQ(rig.app.view.tall_pane, "w1:p1");
  apply({act(UiAction::Kind::tall, "w1:p2")}, 1.0);
  EXPECT_EQ(rig.app.view.tall_pane, "w1:p2");
  apply({act(UiAction::Kind::tall, "w1:p2")}, 1.0);
  EXPECT_FALSE(rig.app.view.tall_pane);
}

// A key answer waits in pending until due, two seconds on (1.0 gives 3.0); undo at 1.5, before
// that, removes it, so nothing is sent.
TEST_F(FrameActions, KeysWaitOutTheUndoWindowAndUndoTakesThemBack) {
  apply({act(UiAction::Kind::keys, "w1:p1", "1")}, 1.0);
  ASSERT_EQ(rig.app.answers.pending.size(), 1u);
  EXPECT_EQ(rig.app.answers.pending[0].key, "1");
  EXPECT_EQ(rig.app.answers.pending[0].due, 3.0);
  apply({act(UiAction::Kind::undo, "w1:p1")}, 1.5);
  EXPECT_TRUE(rig.app.answers.pending.empty());
}

// Closing takes two presses: the first arms with a deadline four seconds on (10.0 gives 14.0) and
// sends nothing; a second press at 13.9 closes, while one at 14.1 is past the deadline and only
// arms again, to 18.1.
TEST_F(FrameActions, CloseArmsThenClosesWithinFourSeconds) {
  rig.connect();
  struct Case {
    double second_press;
    bool closes;
  };
  for (const Case c : {Case{3.9, true}, Case{4.1, false}}) {
    // Cleared so that each case begins from an unarmed close.
    rig.app.starts.close_armed.reset();
    apply({act(UiAction::Kind::close, "w1:p2")}, 10.0);
    ASSERT_TRUE(rig.app.starts.close_armed);
    EXPECT_EQ(rig.app.starts.close_armed->deadline, 14.0);
    EXPECT_EQ(rig.notice(), "press \u00d7 again to close BOB: its Tavro pane and whatever runs in it");
    EXPECT_TRUE(requests_of<TavroRequest::ClosePane>(rig).empty());
    apply({act(UiAction::Kind::close, "w1:p2")}, 10.0 + c.second_press);
    const auto closed = requests_of<TavroRequest::ClosePane>(rig);
    EXPECT_EQ(closed.size(), c.closes ? 1u : 0u) << c.second_press;
    if (!c.closes) {
      ASSERT_TRUE(rig.app.starts.close_armed);  // armed again, with a new deadline
      EXPECT_EQ(rig.app.starts.close_armed->deadline, 14.1 + 4.0);
    }
    // Adds bob again so that the next case has the pane to press on.
    if (c.closes) rig.add(make_agent("w1:p2", "bob", AgentStatus::working));
  }
}

// A press on a different pane moves the arm to that pane instead of counting as the second press.
TEST_F(FrameActions, AnArmedCloseOfAnotherPaneDoesNotClose) {
  rig.connect();
  apply({act(UiAction::Kind::close, "w1:p1")}, 1.0);
  apply({act(UiAction::Kind::close, "w1:p2")}, 2.0);
  EXPECT_TRUE(requests_of<TavroRequest::ClosePane>(rig).empty());
  EXPECT_EQ(rig.app.starts.close_armed->pane, "w1:p2");
}

// The draft is removed from the view and sent as a Prompt request carrying the pane and the same
// text.
TEST_F(FrameActions, PromptTakesTheDraftOut) {
  rig.connect();
  rig.app.view.drafts["w1:p2"] = "run the tests";
  apply({act(UiAction::Kind::prompt, "w1:p2")}, 1.0);
  EXPECT_FALSE(rig.app.view.drafts.contains("w1:p2"));
  const auto prompts = requests_of<TavroRequest::Prompt>(rig);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].pane, "w1:p2");
  EXPECT_EQ(prompts[0].text, "run the tests");
}

// Without a connection an open only posts a notice and leaves the agent unseen; once connected,
// each open sends its own Focus request, labelled with the agent's name in capitals.
TEST_F(FrameActions, OpenFocusesThePaneOrSaysThereIsNoMultiplexer) {
  apply({act(UiAction::Kind::open, "w1:p2")}, 1.0);
  EXPECT_EQ(rig.notice(), "demo herd: no tavro to open");
  EXPECT_FALSE(rig.agent("w1:p2").seen);
  rig.connect();
  apply({act(UiAction::Kind::open, "w1:p2"), act(UiAction::Kind::open, "w9:p9")}, 2.0);
  const auto focus = requests_of<TavroRequest::Focus>(rig);
  ASSERT_EQ(focus.size(), 2u);
  EXPECT_EQ(focus[0].pane, "w1:p2");
  EXPECT_EQ(focus[0].label, "BOB");
  EXPECT_EQ(focus[1].label, "");  // a pane gone from the herd
  EXPECT_TRUE(rig.agent("w1:p2").seen);
}

// The form closes only when the start is accepted: a folder that does not exist is refused and
// keeps every field, while an existing folder sends one StartAgent and empties only the prompt.
TEST_F(FrameActions, StartClosesTheFormOnlyWhenAccepted) {
  rig.connect();
  rig.agent("w1:p1").agent = "claude";  // before the multiplexer lists its integrations: the kinds it runs
  rig.app.view.show_new_agent = true;
  rig.app.view.new_agent = NewAgentTexts{"claude", "/no/such/folder/here", "hello"};
  apply({act(UiAction::Kind::start, "")}, 1.0);
  EXPECT_TRUE(rig.app.view.show_new_agent) << rig.notice();  // refused: the form stays
  EXPECT_EQ(rig.app.view.new_agent.prompt, "hello");

  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  rig.app.view.new_agent.folder = folder.string();
  apply({act(UiAction::Kind::start, "")}, 2.0);
  EXPECT_FALSE(rig.app.view.show_new_agent);
  EXPECT_EQ(rig.app.view.new_agent.prompt, "");  // the prompt goes, kind and folder stay
  EXPECT_EQ(rig.app.view.new_agent.folder, folder.string());
  EXPECT_EQ(requests_of<TavroRequest::StartAgent>(rig).size(), 1u);
}

// The demo press replaces the setup mode with the demo feed and fills the herd, so the bar leaves
// the setup screen.
TEST(SetupPress, TryTheDemoSwitchesToTheDemoHerd) {
  AppRig rig;
  rig.app.feed.mode = TavroSetup{};
  apply_setup_press(rig.app, rig.host, SetupPress::demo, 5.0);
  EXPECT_EQ(rig.app.feed.setup(), nullptr);
  EXPECT_NE(rig.app.feed.demo(), nullptr);
  EXPECT_EQ(rig.app.herd.state, TavroState::demo());
  EXPECT_FALSE(rig.app.herd.agents.empty());
  EXPECT_EQ(rig.notice(), "this is the demo herd \u00b7 start TROVIK again with Tavro running for yours");
}

// With a known tavro executable COPY puts its path on the clipboard; with none it puts the
// installer command there.
TEST(SetupPress, CopyPutsTheCommandOnTheClipboard) {
  AppRig rig;
  TavroSetup setup;
  setup.tavro_exe = "/opt/tavro/bin/tavro";
  rig.app.feed.mode = setup;
  apply_setup_press(rig.app, rig.host, SetupPress::copy, 1.0);
  ASSERT_EQ(rig.host.clipboard.size(), 1u);
  EXPECT_EQ(rig.host.clipboard[0], "/opt/tavro/bin/tavro");
  EXPECT_EQ(rig.notice(), "copied");
  rig.app.feed.mode = TavroSetup{};
  apply_setup_press(rig.app, rig.host, SetupPress::copy, 1.0);
  EXPECT_EQ(rig.host.clipboard.back(), installer_command());
}

// What INSTALL TAVRO left for the terminal: the lines of a script that only
// we may change, or nothing.
std::optional<std::vector<std::string>> install_script_lines() {
  const std::filesystem::path script = install_script_path();
  struct stat st {};
  // lstat does not follow a link, so a link at the script's place yields nothing; the 07777 mask
  // also keeps the setuid, setgid and sticky bits, so the mode must be exactly owner read, write
  // and execute.
  if (::lstat(script.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0700) return std::nullopt;
  std::vector<std::string> lines;
  std::istringstream in(testing::read_text(script));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// INSTALL and START against stand-in terminals on a PATH of their own, which
// only record their arguments. Every terminal gets one word after its own:
// some (xfce4-terminal -e, gnome-terminal -e) take no more.
TEST(SetupPress, InstallAndStartRunInTheTerminalFound) {
  using namespace std::chrono_literals;
  // The installer command that both the clipboard and the script's second line must hold.
  const std::string installer = "curl -fsSL https://tavro.dev/install.sh | sh";
  // A marker in the expected arguments, swapped at check time for the script path, which depends
  // on the XDG_STATE_HOME each case sets.
  const std::string script = "(the install script)";
  struct Case {
    SetupPress press;
    std::optional<std::string> exe;
    std::optional<std::string> terminal;      // the stand-in on PATH, if any
    std::optional<std::string> terminal_var;  // TERMINAL
    std::string note;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {SetupPress::install, std::nullopt, "xterm", std::nullopt,
       "installing in xterm \u00b7 the bar connects when Tavro starts", {"xterm", "-e", script}},
      {SetupPress::install, std::nullopt, "kitty", std::nullopt,
       "installing in kitty \u00b7 the bar connects when Tavro starts", {"kitty", script}},
      {SetupPress::install, std::nullopt, "xfce4-terminal", "xfce4-terminal",
       "installing in xfce4-terminal \u00b7 the bar connects when Tavro starts", {"xfce4-terminal", "-e", script}},
      {SetupPress::install, std::nullopt, std::nullopt, std::nullopt,
       "no terminal found \u00b7 COPY the command and run it yourself", {}},
      {SetupPress::start, "/opt/My Tavro/tavro", "x-terminal-emulator", std::nullopt,
       "opened x-terminal-emulator on tavro \u00b7 the bar connects when it is up",
       {"x-terminal-emulator", "-e", "/opt/My Tavro/tavro"}},
      {SetupPress::start, "/opt/My Tavro/tavro", std::nullopt, std::nullopt,
       "no terminal found \u00b7 run /opt/My Tavro/tavro yourself", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    testing::TempDir dir;
    const std::filesystem::path record = dir.path() / "record";
    testing::EnvGuard record_env("TROVIK_TEST_RECORD", record.string());
    testing::EnvGuard path_env("PATH", dir.path().string());
    testing::EnvGuard terminal_env("TERMINAL", c.terminal_var);
    testing::EnvGuard state_env("XDG_STATE_HOME", (dir.path() / "state").string());
    if (c.terminal) testing::fake_program(dir.path(), *c.terminal);
    AppRig rig;
    TavroSetup setup;
    if (c.exe) setup.tavro_exe = *c.exe;
    rig.app.feed.mode = setup;
    apply_setup_press(rig.app, rig.host, c.press, 1.0);
    ASSERT_NE(rig.app.feed.setup(), nullptr);
    EXPECT_EQ(rig.app.feed.setup()->install_note, c.note);
    if (c.terminal) {
      std::vector<std::string> ran = c.ran;
      std::replace(ran.begin(), ran.end(), script, install_script_path().string());
      EXPECT_EQ(testing::wait_for_record(record, 10s), ran);
    }
    if (c.press == SetupPress::install && c.terminal) {
      // Install, then start Tavro, then a shell that keeps the window open.
      const std::vector<std::string> lines{"#!/bin/sh", installer, "tavro", "exec \"${SHELL:-/bin/sh}\""};
      // install_script_lines also checks that the script is a regular file with mode 0700, not
      // only what it holds.
      EXPECT_EQ(install_script_lines(), lines);
    }
  }
  // The command COPY gives is the one shown.
  AppRig rig;
  // A fresh setup with no executable, so COPY falls back to the installer command.
  rig.app.feed.mode = TavroSetup{};
  apply_setup_press(rig.app, rig.host, SetupPress::copy, 1.0);
  EXPECT_EQ(rig.host.clipboard, std::vector<std::string>{installer});
}

// The terminal runs whatever the script's place holds when it starts, so
// the script is written only into a folder nobody else may write into, and a
// link put in its place is replaced, never followed.
TEST(SetupPress, TheInstallScriptStaysOurs) {
  using namespace std::chrono_literals;
  testing::TempDir dir;
  const std::filesystem::path record = dir.path() / "record";
  testing::EnvGuard record_env("TROVIK_TEST_RECORD", record.string());
  testing::EnvGuard path_env("PATH", dir.path().string());
  testing::EnvGuard terminal_env("TERMINAL", std::nullopt);
  testing::EnvGuard state_env("XDG_STATE_HOME", (dir.path() / "state").string());
  testing::fake_program(dir.path(), "xterm");
  const std::filesystem::path folder = install_script_path().parent_path();
  std::filesystem::create_directories(folder);
  AppRig rig;
  rig.app.feed.mode = TavroSetup{};

  ::chmod(folder.c_str(), 0777);
  apply_setup_press(rig.app, rig.host, SetupPress::install, 1.0);
  EXPECT_EQ(rig.app.feed.setup()->install_note,
            "could not write the install script: others may write into the folder (" + folder.string() +
                ") \u00b7 COPY the command and run it yourself");
  EXPECT_FALSE(std::filesystem::exists(install_script_path()));

  ::chmod(folder.c_str(), 0700);
  const std::filesystem::path elsewhere = dir.path() / "elsewhere.sh";
  testing::write_text(elsewhere, "#!/bin/sh\necho not ours\n");
  std::filesystem::create_symlink(elsewhere, install_script_path());
  apply_setup_press(rig.app, rig.host, SetupPress::install, 2.0);
  // The install still goes ahead; the script passes the lstat check afterwards and the linked file
  // keeps its text, so the link was replaced and not written through.
  EXPECT_EQ(rig.app.feed.setup()->install_note, "installing in xterm \u00b7 the bar connects when Tavro starts");
  EXPECT_EQ(testing::wait_for_record(record, 10s),
            (std::vector<std::string>{"xterm", "-e", install_script_path().string()}));
  EXPECT_TRUE(install_script_lines());
  EXPECT_EQ(testing::read_text(elsewhere), "#!/bin/sh\necho not ours\n");
}

}  // namespace
}  // namespace trovik
