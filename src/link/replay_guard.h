#pragma once
// The memory of phone sessions that refuses stale, repeated and unnumbered
// commands. It outlives the program in a small file of the state folder, so
// that a command replayed after a restart is refused as well. Where that file
// was lost, commands sealed before the run that noticed it, by a phone whose
// clock may run up to the window ahead, are refused.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace trovik {

inline constexpr std::size_t kReplaySessions = 32;
inline constexpr std::uint64_t kReplayWindowMs = 60'000;
inline constexpr std::size_t kMinSessionIdBytes = 8;
inline constexpr std::size_t kMaxSessionIdBytes = 64;

struct ReplayGuard {
  struct Session {
    std::uint64_t n = 0;   // the last accepted counter
    std::uint64_t at = 0;  // when it was accepted, Unix milliseconds
  };
  std::map<std::string, Session> sessions;  // at most kReplaySessions
  // The start of the run that found the record of what was taken lost, Unix
  // milliseconds; commands whose clock is before it plus the window are
  // refused. 0 when none was lost.
  std::uint64_t since = 0;
};

// Accepts and records the command, or gives the refusal and leaves the guard
// as it was. `now` is Unix milliseconds.
[[nodiscard]] std::expected<void, std::string> check_replay(ReplayGuard& guard, const Json& command,
                                                            std::uint64_t now);

// When a lost record stops refusing commands, Unix milliseconds on the
// phone's clock; 0 when none was lost.
[[nodiscard]] std::uint64_t replay_refused_until(const ReplayGuard& guard);

// The file beside the developer log that keeps the guard between runs.
inline constexpr std::string_view kReplayGuardFile = "relay_replay.json";

// The stored form, compact with sorted keys: {"sessions": {sid: {"at", "n"}}},
// and "since" when it is set.
[[nodiscard]] std::string replay_guard_json(const ReplayGuard& guard);
// Reads the stored form whole or not at all: a record with anything that
// does not fit the guard's rules cannot say what was taken. The error says why.
[[nodiscard]] std::expected<ReplayGuard, std::string> replay_guard_from_json(std::string_view text);

// Why a stored guard could not be read: there is none, or something is in
// its place that is no record (damaged, too large, not a regular file).
struct ReplayLoadFailure {
  enum class Kind { missing, damaged };
  Kind kind = Kind::missing;
  std::string why;
};
[[nodiscard]] std::expected<ReplayGuard, ReplayLoadFailure> load_replay_guard(const std::filesystem::path& file);
// Replaces `file` with the guard, atomically.
[[nodiscard]] std::expected<void, std::string> save_replay_guard(const std::filesystem::path& file,
                                                                 const ReplayGuard& guard);

// Whether an earlier run may have taken commands under the pairing: one made
// just now has no record yet; one kept from before has its record.
enum class ReplayHistory { fresh, earlier };

// The guard a link starts with, read from `file`.
struct ReplayStart {
  ReplayGuard guard;
  // Why the record of an earlier run was lost, when it was; the guard then
  // refuses commands sealed before `now` plus the window.
  std::optional<std::string> lost;
  // Why no record can be kept in this run, when none can: a damaged one
  // that could not be moved out of the way is never written over.
  std::optional<std::string> held;
  // Why the record it starts with (fresh, or with its start brought back)
  // could not be written, when it could not.
  std::optional<std::string> unsaved;
};
// Reads the record, a start more than the window ahead of `now` brought back
// to that; moves a damaged one aside under a name of its own
// ("{file}.damaged", then ".damaged.1" and so on, never over an earlier
// copy); writes a fresh record at once when there was none to read, so that
// a later loss is noticed. `now` is Unix milliseconds.
[[nodiscard]] ReplayStart open_replay_record(const std::filesystem::path& file, ReplayHistory history,
                                             std::uint64_t now);

}  // namespace trovik
