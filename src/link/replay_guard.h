#pragma once
// The memory of phone sessions that refuses stale, repeated and unnumbered
// commands. It outlives the program in a small file of the state folder, so
// that a command replayed after a restart is refused as well.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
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
};

// Accepts and records the command, or gives the refusal and leaves the guard
// as it was. `now` is Unix milliseconds.
[[nodiscard]] std::expected<void, std::string> check_replay(ReplayGuard& guard, const Json& command,
                                                            std::uint64_t now);

// The file beside the developer log that keeps the guard between runs.
inline constexpr std::string_view kReplayGuardFile = "relay_replay.json";

// The stored form, compact with sorted keys: {"sessions": {sid: {"at", "n"}}}.
[[nodiscard]] std::string replay_guard_json(const ReplayGuard& guard);
// Reads the stored form leniently: entries that do not fit the guard's rules
// are left out, and of more than kReplaySessions the newest are kept.
[[nodiscard]] ReplayGuard replay_guard_from_json(std::string_view text);

// The guard kept in `file`; empty when there is none or it cannot be read.
[[nodiscard]] ReplayGuard load_replay_guard(const std::filesystem::path& file);
// Replaces `file` with the guard, atomically.
[[nodiscard]] std::expected<void, std::string> save_replay_guard(const std::filesystem::path& file,
                                                                 const ReplayGuard& guard);

}  // namespace trovik
