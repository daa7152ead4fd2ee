#pragma once
// Starting other programs from an argument list, never from a shell string:
// the first word is the program (searched on PATH when it holds no "/"), the
// rest are its arguments, each passed on unchanged. Only exit codes are read.

#include "src/platform/env.h"
#include "src/platform/io_error.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::platform {

// What the child's standard streams are connected to: inherited; output and
// error discarded (input inherited); or all three, input too, connected to
// nothing.
enum class ChildOutput { inherit, discard, nothing };

// Starts `argv` and does not wait for it. The child runs in a session of its
// own and is never left as a zombie of ours. Fails (with the OS error, e.g.
// ENOENT for a program that does not exist) when the program cannot be
// started; an empty `argv` fails with EINVAL.
[[nodiscard]] std::expected<void, IoError> spawn_detached(const std::vector<std::string>& argv,
                                                          ChildOutput output = ChildOutput::inherit);

// Runs `argv` to its end and returns its exit code; a child killed by a
// signal gives 128 + the signal's number. Fails when it cannot be started.
[[nodiscard]] std::expected<int, IoError> run_and_wait(const std::vector<std::string>& argv,
                                                       ChildOutput output = ChildOutput::inherit);

// This process's id.
[[nodiscard]] int process_id();

// Whether a process with this id runs now (also one we may not signal).
[[nodiscard]] bool process_running(int pid);

// The folders of the PATH variable in order; an empty entry stands for the
// current folder; an unset or empty PATH gives none.
[[nodiscard]] std::vector<std::filesystem::path> path_folders();

// The first `folder/name` over path_folders() that is a file (links
// followed) which we may execute.
[[nodiscard]] std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace trovik::platform
