// Starting programs, finding the multiplexer's executable and opening a
// terminal, with fake programs in a temporary PATH.

#include "src/platform/process.h"
#include "src/tavro/find.h"
#include "src/tavro/terminal.h"
#include "tests/src/tavro_conn/helpers.h"

#include <gtest/gtest.h>

namespace trovik {
namespace {

using namespace std::chrono_literals;
using testing::EnvGuard;
using testing::TempDir;

// Members are built in order, so record can use dir, and they are destroyed in reverse, so the
// variables are restored before the folder is removed. PATH puts the temporary folder first and
// keeps /usr/bin and /bin for sh and mv.
class Programs : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path record = dir.path() / "record";
  EnvGuard record_env{"TROVIK_TEST_RECORD", record.string()};
  EnvGuard path_env{"PATH", dir.path().string() + ":/usr/bin:/bin"};
};

TEST_F(Programs, RunAndWaitGivesTheExitCode) {
  testing::fake_program(dir.path(), "three", 3);
  // Arguments with a space, quotes, $ and ; are recorded exactly as given, so they are passed
  // without any shell parsing.
  EXPECT_EQ(platform::run_and_wait({"three", "a b", "'c'", "$HOME;x"}), 3);
  EXPECT_EQ(testing::wait_for_record(record, 1s), (std::vector<std::string>{"three", "a b", "'c'", "$HOME;x"}));
  // A child killed by signal 9 reports 128 + 9 = 137.
  EXPECT_EQ(platform::run_and_wait({"sh", "-c", "kill -9 $$"}), 128 + 9);
  const auto missing = platform::run_and_wait({"no-such-program-here"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
  // An empty argument list is an error rather than an exit code.
  EXPECT_FALSE(platform::run_and_wait({}));
}

TEST_F(Programs, DiscardedOutputAndDetachedStart) {
  EXPECT_EQ(platform::run_and_wait({"sh", "-c", "echo noise; echo more >&2"}, platform::ChildOutput::discard), 0);
  testing::fake_program(dir.path(), "later");
  // A detached start does not wait, so the record is polled for up to 2 s.
  ASSERT_TRUE(platform::spawn_detached({"later", "x"}));
  EXPECT_EQ(testing::wait_for_record(record, 2s), (std::vector<std::string>{"later", "x"}));
  const auto missing = platform::spawn_detached({"no-such-program-here"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

TEST_F(Programs, FindOnPath) {
  testing::fake_program(dir.path(), "tool");
  std::filesystem::create_directory(dir.path() / "folder");
  testing::write_text(dir.path() / "plain", "not executable");
  // Only an executable file counts: the folder, the non-executable file and the empty name all
  // give nothing.
  EXPECT_EQ(platform::find_on_path("tool"), dir.path() / "tool");
  EXPECT_EQ(platform::find_on_path("folder"), std::nullopt);
  EXPECT_EQ(platform::find_on_path("plain"), std::nullopt);
  EXPECT_EQ(platform::find_on_path(""), std::nullopt);
}

TEST(PathFolders, SplitsAndKeepsEmptyEntriesAsTheCurrentFolder) {
  {
    EnvGuard path("PATH", std::string("/a::/b:"));
    // In "/a::/b:" the empty entry between the colons and the empty entry after the last colon
    // each become ".".
    EXPECT_EQ(platform::path_folders(), (std::vector<std::filesystem::path>{"/a", ".", "/b", "."}));
  }
  {
    EnvGuard path("PATH", std::string());
    // An empty PATH gives no folders, not ".", and an unset PATH gives none either.
    EXPECT_TRUE(platform::path_folders().empty());
  }
  {
    EnvGuard path("PATH", std::nullopt);
    EXPECT_TRUE(platform::path_folders().empty());
  }
}

// PATH holds only on_path. The other two variables point into the same temporary root, and the
// LOCALAPPDATA candidate is Programs/Tavro/bin below it.
class FindTavro : public ::testing::Test {
 protected:
  TempDir root;
  std::filesystem::path on_path = root.path() / "bin";
  std::filesystem::path install = root.path() / "install";
  std::filesystem::path local = root.path() / "local";
  std::filesystem::path local_bin = local / "Programs" / "Tavro" / "bin";
  EnvGuard path_env{"PATH", on_path.string()};
  EnvGuard install_env{"TAVRO_INSTALL_DIR", install.string()};
  EnvGuard local_env{"LOCALAPPDATA", local.string()};

  void SetUp() override {
    // Every candidate folder exists from the start, so each test differs only in which of them
    // holds tavro.
    for (const auto& d : {on_path, install, local_bin}) std::filesystem::create_directories(d);
  }
};

// Each step adds a program in a folder of higher rank, and that folder's program wins from then
// on.
TEST_F(FindTavro, PathComesFirstThenInstallDirThenLocalAppData) {
  EXPECT_EQ(find_tavro_exe(), std::nullopt);
  testing::fake_program(local_bin, "tavro");
  EXPECT_EQ(find_tavro_exe(), local_bin / "tavro");
  testing::fake_program(install, "tavro");
  EXPECT_EQ(find_tavro_exe(), install / "tavro");
  testing::fake_program(on_path, "tavro");
  EXPECT_EQ(find_tavro_exe(), on_path / "tavro");
}

TEST_F(FindTavro, FoldersAreSkippedLinksFollowed) {
  // A folder named tavro on PATH is skipped, so the link in the install folder is found next.
  std::filesystem::create_directory(on_path / "tavro");
  testing::fake_program(root.path(), "real-tavro");
  std::filesystem::create_symlink(root.path() / "real-tavro", install / "tavro");
  EXPECT_EQ(find_tavro_exe(), install / "tavro");
  // The link is kept, but its target is gone, so no candidate is left.
  std::filesystem::remove(root.path() / "real-tavro");  // now a dangling link
  EXPECT_EQ(find_tavro_exe(), std::nullopt);
}

TEST_F(FindTavro, EmptyVariablesAreNotCandidates) {
  testing::fake_program(root.path(), "tavro");  // the current folder would hold it
  EnvGuard empty_install("TAVRO_INSTALL_DIR", std::string());
  EnvGuard empty_local("LOCALAPPDATA", std::string());
  // Empty values add no folder at all, not the current folder.
  EXPECT_EQ(tavro_exe_folders(), (std::vector<std::filesystem::path>{on_path}));
  EXPECT_EQ(find_tavro_exe(), std::nullopt);
}

class Terminal : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path record = dir.path() / "record";
  EnvGuard record_env{"TROVIK_TEST_RECORD", record.string()};
  // PATH holds only the temporary folder, so only fake terminals can be found.
  EnvGuard path_env{"PATH", dir.path().string()};
  EnvGuard terminal_env{"TERMINAL", std::nullopt};
  // The space in the path checks that the command arrives as one argument.
  const std::vector<std::string> command{"/opt/My Tools/tavro"};
};

TEST_F(Terminal, CandidatesInOrder) {
  EnvGuard term("TERMINAL", std::string("/usr/bin/foot"));
  const auto c = terminal_candidates();
  // Five candidates: the TERMINAL program given -e, then x-terminal-emulator, kitty with no extra
  // arguments, alacritty and xterm.
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].program, "/usr/bin/foot");
  EXPECT_EQ(c[0].before, std::vector<std::string>{"-e"});
  EXPECT_EQ(c[1].program, "x-terminal-emulator");
  EXPECT_EQ(c[2].program, "kitty");
  EXPECT_TRUE(c[2].before.empty());
  EXPECT_EQ(c[3].program, "alacritty");
  EXPECT_EQ(c[4].program, "xterm");
  EnvGuard bad("TERMINAL", std::string("\xff"));
  // A TERMINAL value that is not valid UTF-8 is dropped, leaving the four built-in candidates.
  EXPECT_EQ(terminal_candidates().size(), 4u);
}

TEST_F(Terminal, TerminalVariableComesFirstAndNamesByLastComponent) {
  const auto mine = testing::fake_program(dir.path(), "myterm");
  testing::fake_program(dir.path(), "xterm");
  EnvGuard term("TERMINAL", mine.string());
  // xterm is present too, but the TERMINAL program comes first; the returned name is its last path
  // component.
  EXPECT_EQ(open_terminal(command), "myterm");
  EXPECT_EQ(testing::wait_for_record(record, 2s), (std::vector<std::string>{"myterm", "-e", "/opt/My Tools/tavro"}));
}

TEST_F(Terminal, MissingProgramsAreSkippedInOrder) {
  EnvGuard term("TERMINAL", std::string("no-such-terminal"));
  testing::fake_program(dir.path(), "kitty");
  testing::fake_program(dir.path(), "xterm");
  // The missing TERMINAL program is skipped, and kitty comes before xterm; as recorded, kitty gets
  // no -e.
  EXPECT_EQ(open_terminal(command), "kitty");
  EXPECT_EQ(testing::wait_for_record(record, 2s), (std::vector<std::string>{"kitty", "/opt/My Tools/tavro"}));
}

TEST_F(Terminal, DebianAlternativeGetsDashE) {
  testing::fake_program(dir.path(), "x-terminal-emulator");
  EXPECT_EQ(open_terminal({"tavro"}), "x-terminal-emulator");
  EXPECT_EQ(testing::wait_for_record(record, 2s), (std::vector<std::string>{"x-terminal-emulator", "-e", "tavro"}));
}

TEST_F(Terminal, NoTerminalGivesNothing) {
  EXPECT_EQ(open_terminal({"tavro"}), std::nullopt);
  // open_console also gives nothing when no terminal is found.
  EXPECT_EQ(open_console({"tavro"}), std::nullopt);
}

TEST(TerminalName, LastComponentOrTheText) {
  EXPECT_EQ(terminal_name("/usr/bin/xterm"), "xterm");
  EXPECT_EQ(terminal_name("kitty"), "kitty");
  // A path with no last component, such as "/" or "", returns the text itself.
  EXPECT_EQ(terminal_name("/"), "/");
  EXPECT_EQ(terminal_name(""), "");
}

}  // namespace
}  // namespace trovik
