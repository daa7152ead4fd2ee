#pragma once
// The memory of phone sessions that refuses stale, repeated and unnumbered
// commands. Lives as long as one run of the link loop, across reconnects.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>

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

}  // namespace trovik
