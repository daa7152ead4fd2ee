// One frame of the application's logic on a bare application object: the
// multiplexer's updates, the note's deadline, the drafts, the screen reads,
// "--shot" and the repaint that ends every frame.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/herd/herd_ops.h"
#include "core/herd/texts.h"
#include "src/shade/app.h"
#include "tests/src/shade/app_rig.h"
#include "tests/src/shade/dev_log_child.h"

namespace trovik {
namespace {

using testing::AppRig;
using testing::make_agent;

// A bare application object whose multiplexer channels both end in the test.
class FrameRig : public AppRig {
 public:
  FrameRig() { connect(); }
  void post(TavroUpdate update) { ASSERT_TRUE(updates->send(std::move(update))); }
  void frame(double now) {
    host.next_frame(now);
    shade_logic(app, host);
  }
  // The pane lists of the ReadScreens requests sent since the last call.
  std::vector<std::vector<std::string>> reads() {
    std::vector<std::vector<std::string>> out;
    for (TavroRequest& r : sent()) {
      if (auto* read = std::get_if<TavroRequest::ReadScreens>(&r.value)) out.push_back(read->panes);
    }
    return out;
  }

};

// Checks inside a child process, where a failed gtest assertion would not
// reach the parent: prints what failed and lets the body return false.
bool check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "failed: %s\n", what);
  return ok;
}

std::vector<Json> events_named(std::string_view name) {
  std::vector<Json> out;
  for (Json& e : testing::logged_events()) {
    if (e.value("ev", "") == name) out.push_back(std::move(e));
  }
  return out;
}

TEST(FrameUpdates, OnlyAStateChangeIsLoggedButEveryStateReplaces) {
  testing::expect_with_dev_log([](const std::filesystem::path&) {
    FrameRig rig;
    rig.app.herd.state = TavroState::up("1.0");
    bool ok = true;
    // The same state again: nothing logged.
    rig.post(TavroUpdate::State{TavroState::up("1.0")});
    rig.frame(1.0);
    ok &= check(events_named("tavro").empty(), "an equal state is not logged");
    ok &= check(rig.app.herd.state == TavroState::up("1.0"), "equal state kept");
    // Another version, then a message twice in one frame, then another message.
    rig.post(TavroUpdate::State{TavroState::up("1.1")});
    rig.post(TavroUpdate::State{TavroState::down("gone")});
    rig.post(TavroUpdate::State{TavroState::down("gone")});
    rig.frame(2.0);
    rig.post(TavroUpdate::State{TavroState::down("refused")});
    rig.post(TavroUpdate::State{TavroState::connecting()});
    rig.frame(3.0);
    ok &= check(rig.app.herd.state == TavroState::connecting(), "the last state wins");
    std::vector<Json> links;
    for (const Json& e : events_named("tavro")) links.push_back(e.value("link", Json()));
    const std::vector<Json> expected{
        connection_label(TavroState::up("1.1")), connection_label(TavroState::down("gone")),
        connection_label(TavroState::down("refused")), connection_label(TavroState::connecting())};
    ok &= check(links == expected, "one tavro event per change, with the new state's label");
    return ok;
  });
}

TEST(FrameUpdates, IntegrationsAreLoggedWhenTheyDiffer) {
  testing::expect_with_dev_log([](const std::filesystem::path&) {
    using List = std::optional<std::vector<std::string>>;
    struct Step {
      List value;
      bool logged;
    };
    const Step steps[] = {
        {std::nullopt, false},                       // absent as at start
        {List{{"claude", "codex"}}, true},           //
        {List{{"claude", "codex"}}, false},          // equal
        {List{{"codex", "claude"}}, true},           // another order
        {List{{"codex"}}, true},                     // another length
        {std::nullopt, true},                        // absent after present: null
        {std::nullopt, false},                       //
        {List{std::vector<std::string>{}}, true},    // an empty list is not absent
    };
    FrameRig rig;
    bool ok = true;
    std::vector<Json> expected;
    double now = 1.0;
    for (const Step& s : steps) {
      rig.post(TavroUpdate::Integrations{s.value});
      rig.frame(now += 1.0);
      if (s.logged) expected.push_back(s.value ? Json(*s.value) : Json(nullptr));
      ok &= check(rig.live().integrations == s.value, "integrations replaced");
    }
    std::vector<Json> kinds;
    for (const Json& e : events_named("installed")) {
      ok &= check(e.contains("kinds"), "installed carries kinds");
      kinds.push_back(e.value("kinds", Json("missing")));
    }
    ok &= check(kinds == expected, "installed events");
    // A notice from the multiplexer is not logged as a note.
    rig.post(TavroUpdate::Notice{"started claude"});
    rig.frame(now + 1.0);
    ok &= check(events_named("note").empty(), "a notice writes no note event");
    return ok;
  });
}

TEST(FrameUpdates, SnapshotsReplaceTheWorkspaceFolders) {
  const Json pane = {{"pane_id", "w1:p1"}, {"workspace_id", "w1"}, {"agent", "claude"},
                     {"agent_status", "working"}, {"cwd", "/src/api"}};
  struct Case {
    const char* what;
    Json snapshot;
    std::vector<WorkspaceFolder> folders;
    bool agent;
  };
  const Case cases[] = {
      {"no panes", Json{{"agents", Json::array({pane})}, {"version", "2.0"}}, {}, true},
      {"panes", Json{{"agents", Json::array({pane})}, {"panes", Json::array({pane})}}, {{"/src/api", "w1"}}, true},
      {"panes not a list", Json{{"agents", Json::array({pane})}, {"panes", Json::object()}}, {}, true},
      {"not an object", Json::array({pane}), {}, false},
      {"null", Json(nullptr), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameRig rig;
    rig.live().workspace_folders = {{"/old", "w9"}};
    rig.post(TavroUpdate::Snapshot{c.snapshot});
    rig.frame(1.0);
    EXPECT_EQ(rig.live().workspace_folders, c.folders);
    EXPECT_EQ(find_agent(rig.app.herd, "w1:p1") != nullptr, c.agent);
  }
  // The herd takes the snapshot's version even without panes.
  FrameRig rig;
  rig.post(TavroUpdate::Snapshot{cases[0].snapshot});
  rig.frame(1.0);
  EXPECT_EQ(rig.app.herd.state, TavroState::up("2.0"));
}

TEST(FrameUpdates, UpdatesApplyInArrivalOrderWithinOneFrame) {
  FrameRig rig;
  const Json pane = {{"pane_id", "w1:p1"}, {"workspace_id", "w1"}, {"agent", "claude"},
                     {"agent_status", "blocked"}};
  rig.post(TavroUpdate::Agents{Json::array({pane})});
  rig.post(TavroUpdate::Screen{"w1:p1", "  Go?\n  1. Yes\n  2. No\n", 4});
  rig.post(TavroUpdate::Screen{"nobody", "ignored", 1});
  rig.frame(1.0);
  const Agent* agent = find_agent(rig.app.herd, "w1:p1");
  ASSERT_NE(agent, nullptr);
  EXPECT_EQ(agent->status, AgentStatus::blocked);
  EXPECT_EQ(agent->screen_revision, 4u);
  EXPECT_FALSE(agent->screen.empty());
  EXPECT_EQ(rig.app.herd.agents.size(), 1u);

  // A channel whose senders are all gone ends the drain like an empty one.
  rig.updates = Sender<TavroUpdate>();
  rig.frame(2.0);
  EXPECT_EQ(rig.app.herd.agents.size(), 1u);
}

TEST(FrameNote, DisappearsInTheFirstFrameBeyondItsDeadline) {
  struct Case {
    const char* what;
    bool notice;  // from the multiplexer (8 s) or from note (6 s)
    double set_at, deadline;
  };
  for (const Case& c : {Case{"multiplexer notice", true, 10.0, 18.0}, Case{"note", false, 10.0, 16.0}}) {
    SCOPED_TRACE(c.what);
    FrameRig rig;
    if (c.notice) {
      rig.post(TavroUpdate::Notice{"started claude"});
      rig.frame(c.set_at);
    } else {
      note(rig.app, "started claude", c.set_at);
      rig.frame(c.set_at);
    }
    EXPECT_EQ(rig.notice(), "started claude");
    EXPECT_DOUBLE_EQ(rig.app.notes.until, c.deadline);
    rig.frame(c.deadline);
    EXPECT_EQ(rig.notice(), "started claude") << "still shown at the deadline itself";
    rig.frame(c.deadline + 0.001);
    EXPECT_FALSE(rig.app.herd.notice);
    EXPECT_TRUE(std::isinf(rig.app.notes.until) && rig.app.notes.until > 0);
  }
  // A newer note replaces the older one together with its deadline.
  FrameRig rig;
  note(rig.app, "first", 1.0);
  rig.post(TavroUpdate::Notice{"second"});
  rig.frame(5.0);
  EXPECT_EQ(rig.notice(), "second");
  EXPECT_DOUBLE_EQ(rig.app.notes.until, 13.0);
  rig.frame(12.0);
  EXPECT_EQ(rig.notice(), "second");
}

TEST(FrameDrafts, DraftsOfGonePanesAreDropped) {
  FrameRig rig;
  rig.add(make_agent("api", "api", AgentStatus::working));
  rig.app.view.drafts["api"] = "keep this";
  rig.app.view.drafts["gone"] = "lose this";
  rig.frame(1.0);
  ASSERT_EQ(rig.app.view.drafts.size(), 1u);
  EXPECT_EQ(rig.app.view.drafts["api"], "keep this");

  // No agents at all: every draft goes.
  rig.app.herd.agents.clear();
  rig.app.view.drafts["other"] = "x";
  rig.frame(2.0);
  EXPECT_TRUE(rig.app.view.drafts.empty());
}

// Blocked "a" (oldest), done and unseen "c", working "b", idle "d".
class FrameReads : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.add(make_agent("d", "d", AgentStatus::idle, {}, 1));
    rig.add(make_agent("b", "b", AgentStatus::working, {}, 2));
    rig.add(make_agent("c", "c", AgentStatus::done, {}, 3));
    rig.add(make_agent("a", "a", AgentStatus::blocked, {}, 4));
  }
  FrameRig rig;
};

TEST_F(FrameReads, NeedingAgentsThenAFrontThatNeedsNothing) {
  using Panes = std::vector<std::vector<std::string>>;
  struct Step {
    const char* what;
    std::optional<std::string> front;
    Panes sent;
  };
  const Step steps[] = {
      {"no front picked: the first needing agent, not repeated", std::nullopt, {{"a", "c"}}},
      {"the same list again: nothing", std::nullopt, {}},
      {"a working front goes last", "b", {{"a", "c", "b"}}},
      {"an idle front", "d", {{"a", "c", "d"}}},
      {"a needing front is not repeated", "c", {{"a", "c"}}},
      {"a front that is gone counts as none", "zz", {}},
  };
  double now = 1.0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    rig.app.herd.front = s.front;
    rig.frame(now += 1.0);
    EXPECT_EQ(rig.reads(), s.sent);
  }
  EXPECT_EQ(rig.app.feed.read_sent, (std::vector<std::string>{"a", "c"}));
}

TEST_F(FrameReads, AnEmptiedHerdSendsOneEmptyList) {
  rig.frame(1.0);
  EXPECT_EQ(rig.reads().size(), 1u);
  rig.app.herd.agents.clear();
  rig.frame(2.0);
  EXPECT_EQ(rig.reads(), std::vector<std::vector<std::string>>{{}});
  rig.frame(3.0);
  rig.frame(4.0);
  EXPECT_TRUE(rig.reads().empty());
  EXPECT_TRUE(rig.app.feed.read_sent.empty());

  // Only working agents: the front alone is read.
  rig.add(make_agent("w", "w", AgentStatus::working));
  rig.frame(5.0);
  EXPECT_EQ(rig.reads(), std::vector<std::vector<std::string>>{{"w"}});
}

TEST_F(FrameReads, TheListIsKeptWhenNoWorkerTakesIt) {
  // The worker's end is gone: the send fails and the list moves on all the same.
  rig.tavro.reset();
  rig.frame(1.0);
  EXPECT_EQ(rig.app.feed.read_sent, (std::vector<std::string>{"a", "c"}));
  // No worker at all.
  rig.app.feed.mode = std::monostate{};
  rig.app.herd.front = "b";
  rig.frame(2.0);
  EXPECT_EQ(rig.app.feed.read_sent, (std::vector<std::string>{"a", "c", "b"}));
}

TEST(FrameRepaint, EveryFrameEndsWithA33msRepaint) {
  FrameRig rig;
  rig.frame(1.0);
  EXPECT_EQ(rig.host.repaints, std::vector<double>{0.033});
  // While the set-up probe is armed it asks for a 1 s repaint too.
  rig.app.feed.mode = TavroSetup{"/nonexistent-trovik-test/tavro.sock", std::nullopt, std::nullopt, 0.0};
  for (double now : {1.5, 1.7, 3.0}) {
    rig.frame(now);
    EXPECT_EQ(rig.host.repaints, (std::vector<double>{1.0, 0.033})) << now;
  }
}

// "--shot": the screenshot is asked for once after 2.4 s; its picture is
// saved by the path's extension and the window closes.
class FrameShot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "trovik-shot-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    folder = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  static RgbaImage picture() {
    RgbaImage image{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 0x80)};
    image.set(0, 0, Rgba{255, 0, 0, 255});
    return image;
  }
  static std::string head_of(const std::filesystem::path& p, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    return bytes.substr(0, static_cast<std::size_t>(in.gcount()));
  }
  std::filesystem::path folder;
};

TEST_F(FrameShot, SavesByExtensionOrReportsAndClosesEitherWay) {
  struct Case {
    std::string name;
    std::string magic;  // empty: the save fails
  };
  const Case cases[] = {
      {"shot.png", "\x89PNG"},
      {"SHOT.PNG", "\x89PNG"},
      {"shot.bmp", "BM"},
      {"shot.jpg", ""},
      {"shot", ""},
      {"no-such-folder/shot.png", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (folder / c.name).string();
    FrameRig rig;
    rig.app.config.options.shot = path;

    rig.frame(2.4);
    EXPECT_FALSE(rig.host.sent<TakeScreenshot>()) << "not at 2.4 s itself";
    rig.frame(2.45);
    EXPECT_TRUE(rig.host.sent<TakeScreenshot>());
    EXPECT_TRUE(rig.app.shot.requested);
    rig.frame(2.5);
    EXPECT_FALSE(rig.host.sent<TakeScreenshot>()) << "asked for once";
    EXPECT_FALSE(rig.host.sent<CloseWindow>());

    rig.host.next_frame(2.55);
    rig.host.frame_events.emplace_back(Screenshot{picture()});
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    shade_logic(rig.app, rig.host);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rig.app.shot.done);
    EXPECT_TRUE(rig.host.sent<CloseWindow>());
    if (c.magic.empty()) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(err.rfind("could not save " + path + ": ", 0), 0u) << err;
      EXPECT_GT(err.size(), ("could not save " + path + ": \n").size()) << "an error text follows";
      EXPECT_EQ(err.back(), '\n');
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(out, "saved " + path + " (3x2)\n");
      EXPECT_EQ(err, "");
      EXPECT_EQ(head_of(path, c.magic.size()), c.magic);
    }
    // The window is told to close in every frame from now on.
    rig.frame(2.6);
    EXPECT_TRUE(rig.host.sent<CloseWindow>());
    EXPECT_FALSE(rig.host.sent<TakeScreenshot>());
  }
}

TEST_F(FrameShot, NothingWithoutTheOption) {
  FrameRig rig;
  rig.host.next_frame(5.0);
  rig.host.frame_events.emplace_back(Screenshot{picture()});
  shade_logic(rig.app, rig.host);
  EXPECT_TRUE(rig.host.commands.empty());
  EXPECT_FALSE(rig.app.shot.requested || rig.app.shot.done);
}

}  // namespace
}  // namespace trovik
