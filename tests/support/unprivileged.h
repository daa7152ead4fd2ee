#pragma once
// Running a step as a user who may not write every file. Root opens any file
// whatever its mode, and tests run as root on CI: there the step runs in a
// child process that has dropped to "nobody" first. Run as anyone else, the
// child keeps the tests' own user.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "src/platform/file_io.h"

namespace trovik::testing {

// "nobody" on Debian: a user other than root and other than the files' owner.
inline constexpr uid_t kNobody = 65534;

// Only root may make a file that belongs to another user.
[[nodiscard]] inline bool can_give_files_away() { return ::geteuid() == 0; }

// The user the child runs as.
[[nodiscard]] inline uid_t runner_uid() { return can_give_files_away() ? kNobody : ::geteuid(); }

// Hands the path (a link itself, not what it leads to) to the child's user.
inline void give_to_runner(const std::filesystem::path& path) {
  if (can_give_files_away()) (void)!::lchown(path.c_str(), kNobody, kNobody);
}

namespace detail {

// The child's whole life after the fork. It never returns into the test
// program: its copy would run the rest of the suite while the parent waits.
// Whatever the step throws ends it with a failure status; anything that
// escapes even that ends it through noexcept.
[[noreturn]] inline void unprivileged_child(int out, const std::function<std::string()>& step) noexcept {
  int status = 1;
  std::string text = "could not become nobody";
  try {
    if (!can_give_files_away() || (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                                   ::setresuid(kNobody, kNobody, kNobody) == 0)) {
      text = step();
    }
    status = 0;
  } catch (const std::exception& e) {
    text = std::string("the step threw: ") + e.what();
  } catch (...) {
    text = "the step threw something other than an exception";
  }
  (void)platform::write_all(out, text);
  // No exit handlers: the parent's at-exit work is not the child's.
  ::_exit(status);
}

}  // namespace detail

// Runs `step` in a child process and gives the text it returned, or why the
// child failed. The step runs after a fork: it must not use gtest's checks.
[[nodiscard]] inline std::string in_unprivileged_child(const std::function<std::string()>& step) {
  int out[2];
  // Close-on-exec: a program another thread starts meanwhile must not hold
  // the write end open, or the read below would wait for it to end.
  if (::pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return "fork failed";
  }
  if (child == 0) {
    ::close(out[0]);
    detail::unprivileged_child(out[1], step);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended abnormally: " + text;
  return text;
}

}  // namespace trovik::testing
