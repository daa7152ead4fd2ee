#include "src/link/replay_guard.h"

#include <algorithm>

namespace trovik {

std::expected<void, std::string> check_replay(ReplayGuard& guard, const Json& command, std::uint64_t now) {
  const std::string* sid = json_string(command, "sid");
  if (sid == nullptr || sid->size() < kMinSessionIdBytes || sid->size() > kMaxSessionIdBytes) {
    return std::unexpected(std::string("no session id (an old page: reload it)"));
  }
  const std::optional<std::uint64_t> n = json_u64(command, "n");
  const std::optional<std::uint64_t> ts = json_u64(command, "ts");
  if (!n || !ts) return std::unexpected(std::string("no counter or clock (an old page: reload it)"));
  const std::uint64_t skew = now > *ts ? now - *ts : *ts - now;
  if (skew > kReplayWindowMs) return std::unexpected(std::string("stale or from the future (is the phone's clock right?)"));
  const auto known = guard.sessions.find(*sid);
  if (known != guard.sessions.end() && known->second.n >= *n) {
    return std::unexpected(std::string("already taken (a replay)"));
  }
  if (known == guard.sessions.end() && guard.sessions.size() >= kReplaySessions) {
    const auto oldest = std::min_element(guard.sessions.begin(), guard.sessions.end(),
                                         [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    guard.sessions.erase(oldest);
  }
  guard.sessions[*sid] = {*n, now};
  return {};
}

}  // namespace trovik
