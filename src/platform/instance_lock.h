#pragma once
// One running copy of the program per folder: a lock on a file in each folder
// it writes, taken with flock, which the system drops when the holder ends
// however it ends, so a kill -9 leaves no stale lock. The holder writes its
// process id into the file, so that a second start can name it. flock needs
// only read access: a file we may not write is locked all the same.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/platform/fd.h"

namespace trovik::platform {

inline constexpr std::string_view kInstanceLockFile = "trovik.lock";

enum class LockRefusal : std::uint8_t {
  // Another run holds the lock.
  held,
  // Something stands at the lock file's path that cannot serve as one (a link,
  // a file with another name too, a directory, a file we may not read): no
  // start may go on until it is gone.
  unusable,
  // No lock file can be made in the folder, nor the folder itself: nothing
  // stands there to lock, and a run may go on without it.
  failed,
};

struct InstanceLockFailure {
  LockRefusal kind = LockRefusal::failed;
  // held: the process id the holder wrote, when it could be read. Never read
  // from a file we could only open for reading: a holder that opened it so
  // could not write its id either, and an earlier run's may still be there.
  std::optional<int> holder;
  // unusable: the whole message: "trovik.lock in {folder} {why}: {what to do}".
  // failed: "{} ({})" with the system's message and the path.
  std::string error;
};

// Locks that last as long as this object (and never outlive the process:
// programs it starts do not inherit them).
class InstanceLocks {
 public:
  InstanceLocks() = default;
  // Tests stand in for another process with `between`: it runs after each
  // failed open of a lock file, before what stands at its path is looked at.
  explicit InstanceLocks(std::function<void(const std::filesystem::path& file)> between)
      : between_(std::move(between)) {}

  // Locks `folder` too, made with mode 0700 when missing. A folder held here
  // already, by whatever path, is fine. A file another run holds is refused as
  // held whatever other names it has. The refused side never writes.
  [[nodiscard]] std::expected<void, InstanceLockFailure> lock(const std::filesystem::path& folder);

 private:
  std::function<void(const std::filesystem::path& file)> between_;
  std::vector<UniqueFd> held_;
};

}  // namespace trovik::platform
