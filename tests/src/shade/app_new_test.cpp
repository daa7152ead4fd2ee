// Building the application object: the three ways the multiplexer may stand
// at start (demo, answering, silent), the look, the zoom and voice.json.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/herd/attention.h"
#include "core/herd/herd_ops.h"
#include "src/shade/app.h"
#include "src/shade/settings.h"
#include "src/image/palette.h"
#include "tests/src/shade/app_env.h"
#include "tests/support/test_mux.h"

namespace trovik {
namespace {

using testing::AppEnv;
using testing::FakeHost;
using testing::frame_at;
using testing::frames_until;
using testing::TestMux;

// Builds one pane as the test multiplexer lists it, in workspace w1 with a claude agent in
// /work/demo, so a test only picks the id and the status.
Json agent_pane(std::string id, std::string status) {
  return Json{{"pane_id", std::move(id)},
              {"workspace_id", "w1"},
              {"agent", "claude"},
              {"agent_status", std::move(status)},
              {"cwd", "/work/demo"}};
}

// The panes whose screens the frame should have asked for: the needing
// agents, then the front agent when it needs nothing.
std::vector<std::string> panes_to_read(const Herd& herd) {
  std::vector<std::string> panes;
  // Needing agents come first, in the order `needing_agents` returns them.
  for (const Agent& a : needing_agents(herd)) panes.push_back(a.pane_id);
  // The front agent is added only when it is not already listed, so no pane is asked for twice.
  if (auto front = front_agent(herd); front && std::ranges::find(panes, *front) == panes.end()) {
    panes.push_back(*front);
  }
  return panes;
}

class AppNew : public ::testing::Test {
 protected:
  std::unique_ptr<ShadeApp> make(LaunchOptions options = {}, ShadeSettings settings = {}) {
    // The braces build the loaded-settings argument from the settings alone.
    return make_shade_app(host, std::move(options), {std::move(settings)});
  }
  static LaunchOptions demo_options(bool quiet = false) {
    LaunchOptions o;
    o.demo = true;
    o.quiet = quiet;
    return o;
  }

  // Declared first, so that every app and multiplexer is gone before the
  // variables are put back.
  AppEnv env;
  FakeHost host;
};

TEST_F(AppNew, DemoNeverProbesAndStartsNoThreadEvenWithAMultiplexer) {
  // A multiplexer that would answer is made reachable, so staying off it is a real test of demo
  // mode.
  TestMux mux;
  env.set("TAVRO_SOCKET_PATH", mux.socket_path());
  auto app = make(demo_options(true));

  EXPECT_EQ(app->herd.state, TavroState::demo());
  EXPECT_FALSE(app->herd.agents.empty());
  ASSERT_TRUE(app->feed.demo());
  // The quiet flag of the launch options is carried into the demo script.
  EXPECT_TRUE(app->feed.demo()->quiet);
  EXPECT_FALSE(app->feed.demo()->posted);
  EXPECT_TRUE(app->feed.demo()->events.empty());
  EXPECT_FALSE(app->feed.live() || app->feed.setup());
  EXPECT_FALSE(app->view.expanded);

  // Five frames from 0.5 to 2.5 s of GUI time; no accepted connection shows nothing probed the
  // socket.
  for (double t = 0.5; t < 3.0; t += 0.5) frame_at(*app, host, t);
  EXPECT_EQ(mux.accepted_connections(), 0u);
  EXPECT_FALSE(app->feed.live() || app->feed.setup());
}

TEST_F(AppNew, DemoReadListFollowsTheHerdWithNoChannelToSendOn) {
  auto app = make(demo_options());
  frame_at(*app, host, 1.0);
  // Kept, so the later read list can be shown to differ.
  const auto early = app->feed.read_sent;
  EXPECT_EQ(early, panes_to_read(app->herd));
  EXPECT_FALSE(app->feed.live());  // nothing to follow transcripts with

  // The demo's timed question changes who needs the user.
  frame_at(*app, host, 16.5);
  ASSERT_TRUE(app->feed.demo()->posted);
  EXPECT_EQ(app->feed.read_sent, panes_to_read(app->herd));
  EXPECT_NE(app->feed.read_sent, early);
  EXPECT_FALSE(app->feed.live());  // nothing to follow transcripts with
}

TEST_F(AppNew, NoMultiplexerAndNoExecutableIsNotInstalled) {
  auto app = make();
  EXPECT_EQ(app->herd.state, TavroState::down("not installed"));
  EXPECT_TRUE(app->herd.agents.empty());
  EXPECT_TRUE(app->view.expanded);
  EXPECT_FALSE(app->feed.demo() || app->feed.live());
  ASSERT_TRUE(app->feed.setup());
  EXPECT_EQ(app->feed.setup()->socket_path, env.socket_path());
  EXPECT_FALSE(app->feed.setup()->tavro_exe);
  EXPECT_FALSE(app->feed.setup()->install_note);
  // No probe has been run by the clock yet at start.
  EXPECT_EQ(app->feed.setup()->last_probe, 0.0);

  // The first re-probe comes once the GUI clock reaches 1 s, then one a second.
  struct Step {
    double now;
    double last_probe;
  };
  // Traced: 0.0, 0.5 and 0.999 leave last_probe at 0. At 1.0 it probes and records 1.0. At 1.5
  // less than a second has passed, so it stays 1.0. At 2.0 it probes again.
  for (const Step s : {Step{0.0, 0.0}, Step{0.5, 0.0}, Step{0.999, 0.0}, Step{1.0, 1.0}, Step{1.5, 1.0},
                       Step{2.0, 2.0}}) {
    SCOPED_TRACE(s.now);
    frame_at(*app, host, s.now);
    ASSERT_TRUE(app->feed.setup());
    EXPECT_EQ(app->feed.setup()->last_probe, s.last_probe);
    EXPECT_EQ(app->herd.state, TavroState::down("not installed"));
  }
}

TEST_F(AppNew, ExecutableOnPathIsNotRunning) {
  // The script exits 0 but nothing listens on the socket, so the state is "not running" and setup
  // keeps the executable's path.
  const auto exe = env.put_tavro_exe();
  auto app = make();
  EXPECT_EQ(app->herd.state, TavroState::down("not running"));
  ASSERT_TRUE(app->feed.setup());
  EXPECT_EQ(app->feed.setup()->tavro_exe, exe);
  EXPECT_TRUE(app->view.expanded);
  EXPECT_FALSE(app->feed.live());
}

TEST_F(AppNew, AnsweringMultiplexerStartsTheFeeds) {
  TestMux mux;
  mux.set_version("3.1");
  mux.set_panes({agent_pane("w1:p1", "blocked"), agent_pane("w1:p2", "working")});
  // The question on screen gives the blocked agent a screen worth reading.
  mux.set_screen("w1:p1", "  Deploy to staging?\n  \u276f 1. Yes\n    2. No\n");
  env.set("TAVRO_SOCKET_PATH", mux.socket_path());
  auto app = make();

  ASSERT_TRUE(app->feed.live());
  EXPECT_EQ(app->feed.live()->socket_path, mux.socket_path());
  // Right after creation nothing has arrived yet: the herd fills only from the worker threads'
  // updates.
  EXPECT_EQ(app->herd.state, TavroState::connecting());
  EXPECT_TRUE(app->herd.agents.empty());
  EXPECT_FALSE(app->feed.setup() || app->feed.demo());
  EXPECT_FALSE(app->view.expanded);
  EXPECT_TRUE(app->feed.live()->threads.running());
  EXPECT_TRUE(app->feed.live()->tail.running());

  // The worker's snapshot reaches the herd, the blocked agent's screen is
  // asked for and read, and the tailer is told about both agents.
  ASSERT_TRUE(frames_until(*app, host, [&] {
    const Agent* blocked = find_agent(app->herd, "w1:p1");
    return app->herd.state == TavroState::up("3.1") && blocked && !blocked->screen.empty() &&
           find_agent(app->herd, "w1:p2") && app->feed.live()->tail_sent.size() == 2;
  })) << "state " << static_cast<int>(app->herd.state.kind) << " agents " << app->herd.agents.size();
  // Only the blocked pane is on the read list.
  EXPECT_EQ(app->feed.read_sent, std::vector<std::string>{"w1:p1"});
  EXPECT_GE(mux.request_count("agent.read"), 1u);
}

TEST_F(AppNew, PanelStartsOpenWithOpenOrWithoutAMultiplexer) {
  TestMux mux;
  struct Case {
    const char* what;
    bool demo, open, live;
    bool expanded;
  };
  // The panel starts open with --open, or when a real start finds the multiplexer silent. A demo
  // or an answered multiplexer starts it closed.
  const Case cases[] = {
      {"demo", true, false, false, false},
      {"demo with --open", true, true, false, true},
      {"multiplexer answered", false, false, true, false},
      {"multiplexer answered, --open", false, true, true, true},
      {"multiplexer silent", false, false, false, true},
      {"multiplexer silent, --open", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case pushes another scoped variable: the live multiplexer's socket or the empty path
    // AppEnv made. All are put back when the fixture ends.
    env.set("TAVRO_SOCKET_PATH", c.live ? mux.socket_path() : env.socket_path());
    LaunchOptions options;
    options.demo = c.demo;
    options.open = c.open;
    EXPECT_EQ(make(options)->view.expanded, c.expanded);
  }
}

TEST_F(AppNew, ZoomIsTheSettingTimesFourFifths) {
  struct Case {
    float setting, zoom;
  };
  // Traced: 1.0×0.8=0.8, 1.25×0.8=1.0, 0.75×0.8=0.6 and 3.0×0.8=2.4.
  for (const Case c : {Case{1.0f, 0.8f}, Case{1.25f, 1.0f}, Case{0.75f, 0.6f}, Case{3.0f, 2.4f}}) {
    SCOPED_TRACE(c.setting);
    ShadeSettings settings;
    settings.zoom = c.setting;
    // Preset to 7, so a match proves that building the app wrote the zoom.
    host.zoom_factor = 7;
    auto app = make(demo_options(), settings);
    EXPECT_FLOAT_EQ(host.zoom_factor, c.zoom);
  }
}

TEST_F(AppNew, LookComesFromTheSkinSetting) {
  struct Case {
    const char* setting;
    const char* look;
  };
  // Names match exactly and by case: "Amber" falls back to classic, and so does a wsz skin whose
  // file does not exist.
  for (const Case c : {Case{"amber", "amber"}, Case{"ice", "ice"}, Case{"classic", "classic"},
                       Case{"wsz:Gone.wsz", "classic"}, Case{"Amber", "classic"}}) {
    SCOPED_TRACE(c.setting);
    ShadeSettings settings;
    settings.skin = c.setting;
    host.visuals.clear();
    auto app = make(demo_options(), settings);
    // The palette is both stored on the app and the first visuals handed to the host.
    EXPECT_EQ(app->look.palette, look_palette(c.look));
    ASSERT_FALSE(host.visuals.empty());
    EXPECT_EQ(host.visuals.front(), look_palette(c.look));
  }
  // Without this the table could pass with all looks equal.
  EXPECT_NE(look_palette("amber"), look_palette("classic"));
}

TEST_F(AppNew, VoiceSettingsAreReadAndNothingIsWritten) {
  {
    auto app = make(demo_options());
    // Without voice.json every voice field keeps its default.
    const VoiceSettings defaults;
    EXPECT_EQ(app->config.voice.talk, defaults.talk);
    EXPECT_EQ(app->config.voice.aloud, defaults.aloud);
    EXPECT_EQ(app->config.voice.model, default_model_path());
    EXPECT_EQ(app->config.model_text, default_model_path().string());
    // The default model lies in the temporary data folder, not in a real home.
    EXPECT_EQ(default_model_path(), env.root() / "data" / "trovik" / "models" / "ggml-base.en.bin");
    // Loading defaults creates no file.
    EXPECT_FALSE(std::filesystem::exists(env.config() / "voice.json"));
  }
  std::filesystem::create_directories(env.config());
  // A non-ASCII model path, checked both as a path and as the text field; the bytes are compared
  // afterwards to show loading rewrote nothing.
  const std::string stored = R"({"aloud":true,"model":"/models/tiny \u00e9.bin","talk":false})";
  std::ofstream(env.config() / "voice.json") << stored;
  auto app = make(demo_options());
  EXPECT_FALSE(app->config.voice.talk);
  EXPECT_TRUE(app->config.voice.aloud);
  EXPECT_EQ(app->config.voice.model, std::filesystem::path("/models/tiny \u00e9.bin"));
  EXPECT_EQ(app->config.model_text, "/models/tiny \u00e9.bin");
  std::ifstream in(env.config() / "voice.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), stored);
}

TEST_F(AppNew, UnreadableSettingsAreToldInTheFirstFrame) {
  std::filesystem::create_directories(env.config());
  // Truncated JSON: the voice settings fall back to defaults, so talk stays true.
  std::ofstream(env.config() / "voice.json") << R"({"talk":fal)";
  LoadedSettings<ShadeSettings> shade;
  shade.note = "unreadable settings kept as shade.json.unreadable (not JSON) in x";
  auto app = make_shade_app(host, demo_options(true), std::move(shade));
  EXPECT_TRUE(app->config.voice.talk);
  frame_at(*app, host, 0.5);
  ASSERT_TRUE(app->herd.notice);
  // Notes are joined with a spaced middle dot: the shade note first, then the voice note naming
  // the real config folder.
  EXPECT_EQ(*app->herd.notice,
            "unreadable settings kept as shade.json.unreadable (not JSON) in x   \u00b7   "
            "unreadable settings kept as voice.json.unreadable (not JSON) in " + env.config().string());
  // Told once: a later note is not followed by it again.
  frame_at(*app, host, 7.0);
  // Once shown, the start notes are not posted again.
  EXPECT_FALSE(app->herd.notice);
}

// A folder that could not be locked at start is told on the bar with the
// settings' troubles, first, and once.
TEST_F(AppNew, StartNotesAreToldInTheFirstFrameFirst) {
  LoadedSettings<ShadeSettings> shade;
  shade.note = "unreadable settings kept as shade.json.unreadable (not JSON) in x";
  // The fourth argument carries start notes; they come before the settings' notes on the bar.
  auto app = make_shade_app(host, demo_options(true), std::move(shade),
                            {"could not lock the folder: Permission denied (os error 13) (/c/trovik.lock)"});
  frame_at(*app, host, 0.5);
  ASSERT_TRUE(app->herd.notice);
  EXPECT_EQ(*app->herd.notice,
            "could not lock the folder: Permission denied (os error 13) (/c/trovik.lock)   \u00b7   "
            "unreadable settings kept as shade.json.unreadable (not JSON) in x");
  frame_at(*app, host, 7.0);
  EXPECT_FALSE(app->herd.notice);
}

}  // namespace
}  // namespace trovik
