// The set-up probe: while the multiplexer has never answered, each frame
// probes its socket at most once a second, tells "not installed" from "not
// running", and starts the feeds when it answers.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "core/herd/herd_ops.h"
#include "src/shade/app.h"
#include "tests/src/shade/app_env.h"
#include "tests/src/shade/dev_log_child.h"
#include "tests/support/test_mux.h"

namespace trovik {
namespace {

using testing::AppEnv;
using testing::FakeHost;
using testing::frame_at;
using testing::frames_until;
using testing::MuxReply;
using testing::TestMux;

constexpr const char* kUpNote = "tavro is up \u00b7 start an agent in a Tavro pane, or + AGENT";
constexpr const char* kInstalledNote = "installed \u00b7 Tavro is starting in that terminal";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A socket that accepts connections into its backlog and never answers.
bool listen_at(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0;
}

// The process's mapped size in bytes, from /proc.
std::uint64_t mapped_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// The default stack of a new thread, in bytes.
std::uint64_t thread_stack_bytes() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (::pthread_getattr_default_np(&attr) == 0) {
    (void)::pthread_attr_getstacksize(&attr, &size);
    ::pthread_attr_destroy(&attr);
  }
  return size;
}

class FrameProbe : public ::testing::Test {
 protected:
  std::unique_ptr<ShadeApp> make() { return make_shade_app(host, LaunchOptions{}, {ShadeSettings{}}); }
  // Makes the socket path answer: a link to a running multiplexer's socket.
  void listen_at_socket_path(const TestMux& mux) const {
    std::filesystem::create_symlink(mux.socket_path(), env.socket_path());
  }

  AppEnv env;
  FakeHost host;
};

TEST_F(FrameProbe, WithoutExecutableOrInstallNoteNothingIsSearched) {
  auto app = make();
  ASSERT_TRUE(app->feed.setup());
  // An executable appearing later is not noticed without an install note.
  (void)env.put_tavro_exe();
  for (double now : {1.0, 2.0, 3.5}) {
    frame_at(*app, host, now);
    ASSERT_TRUE(app->feed.setup());
    EXPECT_EQ(app->feed.setup()->last_probe, now);
    EXPECT_FALSE(app->feed.setup()->tavro_exe);
    EXPECT_EQ(app->herd.state, TavroState::down("not installed"));
  }
}

TEST_F(FrameProbe, AFoundExecutableIsNotSearchedAgain) {
  (void)env.put_tavro_exe();
  auto app = make();
  env.remove_tavro_exe();
  app->herd.state = TavroState::down("something else");
  frame_at(*app, host, 1.0);
  EXPECT_EQ(app->herd.state, TavroState::down("not running"));
  ASSERT_TRUE(app->feed.setup());
  EXPECT_TRUE(app->feed.setup()->tavro_exe);
}

TEST_F(FrameProbe, WithAnInstallNoteEachProbeSearchesUntilFound) {
  auto app = make();
  ASSERT_TRUE(app->feed.setup());
  app->feed.setup()->install_note = "installing tavro\u2026";

  frame_at(*app, host, 1.0);
  EXPECT_EQ(app->herd.state, TavroState::down("not installed"));
  EXPECT_EQ(app->feed.setup()->install_note, "installing tavro\u2026");
  EXPECT_FALSE(app->feed.setup()->tavro_exe);

  // Within the second nothing is probed, so the new file is not seen yet.
  const auto exe = env.put_tavro_exe();
  frame_at(*app, host, 1.5);
  EXPECT_FALSE(app->feed.setup()->tavro_exe);

  frame_at(*app, host, 2.0);
  EXPECT_EQ(app->feed.setup()->tavro_exe, exe);
  EXPECT_EQ(app->feed.setup()->install_note, kInstalledNote);
  EXPECT_EQ(app->herd.state, TavroState::down("not running"));

  // Found once: the note stays as it is and the state says "not running".
  app->feed.setup()->install_note = "changed by the panel";
  frame_at(*app, host, 3.0);
  EXPECT_EQ(app->feed.setup()->install_note, "changed by the panel");
  EXPECT_EQ(app->herd.state, TavroState::down("not running"));
}

// A socket path too long for a socket address is no "not running": starting
// tavro would not mend it, so the bar says what is wrong.
TEST_F(FrameProbe, AnUnusableSocketPathIsNamed) {
  (void)env.put_tavro_exe();
  const std::filesystem::path long_path = env.root() / std::string(120, 'a') / "tavro.sock";
  env.set("TAVRO_SOCKET_PATH", long_path);
  auto app = make();
  ASSERT_TRUE(app->feed.setup());
  const std::string problem = "cannot reach tavro: socket path too long for a Unix socket (" +
                              std::to_string(long_path.native().size()) + " bytes, at most 107)";
  // From the start, not only once the first second's probe has run.
  EXPECT_EQ(app->herd.state, TavroState::down(problem));
  frame_at(*app, host, 0.5);
  EXPECT_EQ(app->herd.state, TavroState::down(problem));
  frame_at(*app, host, 1.0);
  EXPECT_EQ(app->herd.state, TavroState::down(problem));
}

TEST_F(FrameProbe, TheSocketIsNotTouchedBeforeTheSecondIsUp) {
  auto app = make();
  // The socket answers from now on, so any probe would disarm the set-up.
  TestMux mux;
  listen_at_socket_path(mux);
  for (double now : {0.2, 0.6, 0.999}) {
    frame_at(*app, host, now);
    ASSERT_TRUE(app->feed.setup()) << now;
    EXPECT_EQ(app->feed.setup()->last_probe, 0.0);
    EXPECT_EQ(host.repaints, (std::vector<double>{1.0, 0.033}));
  }
  frame_at(*app, host, 1.0);
  EXPECT_FALSE(app->feed.setup());
}

TEST_F(FrameProbe, AnsweringProbeStartsTheFeedsAndResetsTheHerd) {
  auto app = make();
  ASSERT_TRUE(app->feed.setup());
  TestMux mux;
  mux.set_version("4.2");
  mux.set_panes({Json{{"pane_id", "w1:p1"}, {"workspace_id", "w1"}, {"agent", "claude"},
                      {"agent_status", "working"}, {"cwd", "/work/demo"}}});
  // Hold the worker's first answer back, so the herd is still connecting
  // when the frame that started it ends.
  mux.script_once("ping", MuxReply::ok(Json::object()).after(std::chrono::milliseconds(300)));
  listen_at_socket_path(mux);

  // Left-overs that the start must clear.
  app->herd.agents.push_back(testing::make_agent("old", "old", AgentStatus::working));
  app->herd.front = "old";
  app->herd.workspaces["w0"] = Workspace{"zero", 0};
  app->herd.notice = "old note";

  frame_at(*app, host, 1.0);
  EXPECT_FALSE(app->feed.setup());
  ASSERT_TRUE(app->feed.live());
  EXPECT_EQ(app->feed.live()->socket_path, env.socket_path());
  EXPECT_TRUE(app->feed.live()->threads.running());
  EXPECT_TRUE(app->feed.live()->tail.running());
  EXPECT_EQ(app->herd.state, TavroState::connecting());
  EXPECT_TRUE(app->herd.agents.empty());
  EXPECT_FALSE(app->herd.front);
  EXPECT_TRUE(app->herd.workspaces.empty());
  EXPECT_EQ(app->herd.notice, kUpNote);
  EXPECT_DOUBLE_EQ(app->notes.until, 7.0);
  EXPECT_EQ(host.repaints, (std::vector<double>{1.0, 0.033}));

  // The probe is disarmed for good; the worker's reports now drive the herd.
  ASSERT_TRUE(frames_until(*app, host, [&] {
    return app->herd.state == TavroState::up("4.2") && find_agent(app->herd, "w1:p1") != nullptr;
  }));
  EXPECT_FALSE(app->feed.setup());
  EXPECT_EQ(host.repaints, std::vector<double>{0.033});
}

TEST_F(FrameProbe, OnlyTheSuccessfulProbeIsLogged) {
  testing::expect_with_dev_log([this](const std::filesystem::path&) {
    auto app = make();
    for (double now : {1.0, 2.0}) frame_at(*app, host, now);
    const bool quiet_failures = testing::logged_events().empty();
    if (!quiet_failures) std::fprintf(stderr, "failed probes were logged\n");

    TestMux mux;
    listen_at_socket_path(mux);
    frame_at(*app, host, 3.0);
    const Json setup = testing::logged("setup");
    const bool live = setup.is_object() && setup.value("live", "") == env.socket_path().string();
    if (!live) std::fprintf(stderr, "setup event: %s\n", setup.dump().c_str());
    const Json up_note = testing::logged("note");
    const bool noted = up_note.is_object() && up_note.value("text", "") == kUpNote;
    if (!noted) std::fprintf(stderr, "note event: %s\n", up_note.dump().c_str());
    app.reset();
    return quiet_failures && live && noted;
  });
}

// When the system refuses a thread, the object stays usable: nothing is half
// started, the bar says why tavro is not watched (not "not running" while it
// runs), the probe stays armed and tries again a second later. The address
// space is capped below one thread stack, so the refusal is the system's own;
// the test runs in a fresh process, where no stack of an ended thread waits to
// be reused.
TEST_F(FrameProbe, RefusedThreadsAreToldAndLeaveTheProbeArmed) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers map memory of their own as they go";
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ok = true;
        const auto check = [&ok](bool holds, const char* what) {
          if (!holds) std::fprintf(stderr, "failed: %s\n", what);
          ok = ok && holds;
        };
        const auto refused = [](const TavroState& state) {
          return state.kind == TavroState::Kind::down &&
                 state.text.starts_with("cannot watch tavro: a thread could not start (");
        };
        check(listen_at(env.socket_path()), "a socket that answers");
        const std::uint64_t stack = thread_stack_bytes();
        rlimit saved{};
        check(stack >= (4u << 20) && ::getrlimit(RLIMIT_AS, &saved) == 0, "the limit read");
        rlimit capped = saved;
        capped.rlim_cur = mapped_bytes() + stack / 4;
        check(::setrlimit(RLIMIT_AS, &capped) == 0, "the address space capped");

        auto app = make();
        check(app->feed.setup() && !app->feed.live(), "the probe armed at start");
        check(refused(app->herd.state), "the refusal told at start");
        frame_at(*app, host, 1.0);
        check(app->feed.setup() && app->feed.setup()->last_probe == 1.0 && !app->feed.live(), "probed again");
        check(refused(app->herd.state), "the refusal told by the probe");

        check(::setrlimit(RLIMIT_AS, &saved) == 0, "the limit put back");
        frame_at(*app, host, 2.0);
        check(!app->feed.setup() && app->feed.live() && app->feed.live()->threads.running() &&
                  app->feed.live()->tail.running() && app->herd.notice == kUpNote,
              "the feeds started");
        (void)app.release();  // its worker waits on a socket that never answers
        std::error_code ec;
        std::filesystem::remove_all(env.root(), ec);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace trovik
