/*
 * Takes the instance lock on the configuration folder, then the state folder, keeping the locks in
 * the returned OneRun. A folder where locking itself failed is recorded as a trouble and skipped.
 * An unusable lock file, or a lock held by another run, ends the attempt with a message.
 */
#include "src/shade/one_run.h"

#include <fmt/format.h>

#include "src/platform/paths.h"

namespace trovik {

std::expected<OneRun, std::string> hold_one_run() {
  OneRun run;
  for (const std::filesystem::path& folder : {platform::config_dir(), platform::state_dir()}) {
    auto locked = run.locks.lock(folder);
    if (locked) continue;
    const platform::InstanceLockFailure& failure = locked.error();
    if (failure.kind == platform::LockRefusal::failed) {
      run.troubles.push_back(fmt::format("could not lock the folder: {}", failure.error));
      continue;
    }
    if (failure.kind == platform::LockRefusal::unusable) return std::unexpected(failure.error);
    // When the holder's pid is unknown, the message leaves it out.
    if (!failure.holder) return std::unexpected(fmt::format("trovik already runs \u00b7 {}", folder.string()));
    return std::unexpected(fmt::format("trovik already runs (pid {}) \u00b7 {}", *failure.holder, folder.string()));
  }
  return run;
}

}  // namespace trovik
