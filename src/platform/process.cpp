/*
 * Starts child programs through posix_spawnp, either waiting for their exit code or detaching them
 * through a short-lived middle process, and answers questions about processes and the PATH search
 * list. SpawnSetup turns an argument list into the argv array, file actions and spawn attributes
 * that spawn_detached and run_and_wait both hand to posix_spawnp. wait_for turns a waitpid status
 * into one exit code. find_on_path walks the folders that path_folders splits out of PATH.
 */
#include "src/platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

extern char** environ;

namespace trovik::platform {

namespace {

// What posix_spawn needs, prepared in the parent so that nothing is built
// between fork and exec.
class SpawnSetup {
 public:
  // args_ points into the strings of `argv`, so those strings must outlive the setup; the null
  // that ends the argv array is appended last.
  SpawnSetup(const std::vector<std::string>& argv, ChildOutput output, bool new_session) {
    for (const auto& word : argv) args_.push_back(const_cast<char*>(word.c_str()));
    args_.push_back(nullptr);
    posix_spawn_file_actions_init(&actions_);
    if (output == ChildOutput::nothing) {
      posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (output != ChildOutput::inherit) {
      posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_init(&attr_);
    // The child starts with default signal handling and nothing blocked, even
    // when we ignore SIGPIPE or block signals on this thread.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    // Without these flags the default set and the mask above would be ignored.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // posix_spawnp's error number (0 on success).
  int spawn(pid_t& pid) { return posix_spawnp(&pid, args_[0], &actions_, &attr_, args_.data(), environ); }

 private:
  std::vector<char*> args_;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Retries waitpid after interruptions. A normal exit gives its status, a kill by a signal gives
// 128 plus the signal (SIGKILL, 9, gives 137), and anything else gives -1.
std::expected<int, IoError> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::expected<void, IoError> spawn_detached(const std::vector<std::string>& argv, ChildOutput output) {
  if (argv.empty()) return std::unexpected(os_error(EINVAL));
  SpawnSetup setup(argv, output, true);
  // A short-lived middle process starts the program and exits at once with
  // posix_spawnp's error number; the program is then adopted by init and
  // never becomes a zombie of ours.
  const pid_t middle = ::fork();
  if (middle < 0) return std::unexpected(os_error(errno));
  // In the middle process the spawn's error number becomes the exit status, which the parent reads
  // back through wait_for.
  if (middle == 0) {
    pid_t pid = 0;
    ::_exit(setup.spawn(pid));
  }
  auto code = wait_for(middle);
  if (!code) return std::unexpected(code.error());
  // A status above 128 means the middle process died of a signal instead of reporting an error
  // number, so it maps to EIO.
  if (*code != 0) return std::unexpected(os_error(*code > 128 ? EIO : *code));
  return {};
}

std::expected<int, IoError> run_and_wait(const std::vector<std::string>& argv, ChildOutput output) {
  if (argv.empty()) return std::unexpected(os_error(EINVAL));
  SpawnSetup setup(argv, output, false);
  pid_t pid = 0;
  // Here the program is a direct child, so its own pid is waited for.
  if (const int err = setup.spawn(pid); err != 0) return std::unexpected(os_error(err));
  return wait_for(pid);
}

int process_id() { return static_cast<int>(::getpid()); }

bool process_running(int pid) {
  if (pid <= 0) return false;
  // Signal 0 only checks that the process exists: EPERM means it exists but we may not signal it.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::vector<std::filesystem::path> path_folders() {
  std::vector<std::filesystem::path> folders;
  const auto path = process_env("PATH");
  if (!path || path->empty()) return folders;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path->find(':', start);
    // For example, "/usr/bin::/bin" gives /usr/bin, . and /bin, and a trailing colon adds a final
    // ".".
    const std::string entry = path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    folders.emplace_back(entry.empty() ? std::string(".") : entry);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return folders;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const auto& folder : path_folders()) {
    auto candidate = folder / name;
    std::error_code ec;
    // Both checks must pass, because a folder can carry the execute bit; a failed status query
    // counts as no file.
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace trovik::platform
