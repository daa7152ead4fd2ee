// The set-up probe: running, not running, and the faults that starting tavro
// would not mend, which the bar names instead of "not running".

#include "src/platform/local_socket.h"
#include "src/tavro/probe.h"
#include "tests/src/tavro_conn/helpers.h"
#include "tests/support/test_mux.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace trovik {
namespace {

TEST(Probe, RunningOrNotRunning) {
  testing::TempDir dir;
  EXPECT_EQ(probe_tavro_socket(dir.path() / "tavro.sock"), (TavroProbe{ProbeOutcome::not_running, {}}));
  const auto stale = dir.path() / "stale.sock";
  { auto listener = platform::LocalListener::bind(stale); ASSERT_TRUE(listener); }
  EXPECT_EQ(probe_tavro_socket(stale), (TavroProbe{ProbeOutcome::not_running, {}}));
  testing::TestMux mux;
  EXPECT_EQ(probe_tavro_socket(mux.socket_path()), (TavroProbe{ProbeOutcome::running, {}}));
}

TEST(Probe, APathTooLongForASocketIsNamed) {
  const std::filesystem::path path = "/tmp/" + std::string(200, 'a') + "/tavro.sock";
  const TavroProbe probe = probe_tavro_socket(path);
  EXPECT_EQ(probe.outcome, ProbeOutcome::unusable);
  EXPECT_EQ(probe.problem, "cannot reach tavro: socket path too long for a Unix socket (" +
                               std::to_string(path.native().size()) + " bytes, at most " +
                               std::to_string(platform::max_socket_path_bytes()) + ")");
}

TEST(Probe, OtherFailuresAreNamedWithTheirText) {
  testing::TempDir dir;
  const auto file = dir.path() / "tavro";
  testing::write_text(file, "a file where the folder should be");
  EXPECT_EQ(probe_tavro_socket(file / "tavro.sock"),
            (TavroProbe{ProbeOutcome::unusable, "cannot reach tavro: Not a directory (os error 20)"}));

  EXPECT_EQ(probe_failure({platform::IoErrorKind::timed_out, "Resource temporarily unavailable (os error 11)"}),
            (TavroProbe{ProbeOutcome::unusable, "cannot reach tavro: Resource temporarily unavailable (os error 11)"}));
}

// A socket served by a process of another user is refused by the peer check;
// the probe says so. Making that process needs the right to change users.
TEST(Probe, ASocketOfAnotherUserIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const auto path = dir.path() / "tavro.sock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    auto listener = platform::LocalListener::bind(path);
    if (!listener) ::_exit(2);
    ::chmod(path.c_str(), 0777);
    (void)!::write(ready[1], "r", 1);
    auto peer = listener->accept();  // hold one connection until the parent is done
    char byte;
    if (peer) (void)peer->read_some(&byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  const TavroProbe probe = probe_tavro_socket(path);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(probe, (TavroProbe{ProbeOutcome::unusable,
                               "cannot reach tavro: the socket is served by another user (uid 65534)"}));
}

}  // namespace
}  // namespace trovik
