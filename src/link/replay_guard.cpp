#include "src/link/replay_guard.h"

#include <algorithm>
#include <vector>

#include "src/platform/file.h"
#include "src/platform/file_io.h"

namespace trovik {

namespace {

// A stored guard is small: 32 sessions of a few dozen bytes each.
constexpr std::size_t kMaxStoredBytes = 64 * 1024;

bool valid_sid(const std::string& sid) {
  return sid.size() >= kMinSessionIdBytes && sid.size() <= kMaxSessionIdBytes;
}

}  // namespace

std::expected<void, std::string> check_replay(ReplayGuard& guard, const Json& command, std::uint64_t now) {
  const std::string* sid = json_string(command, "sid");
  if (sid == nullptr || !valid_sid(*sid)) {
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

std::string replay_guard_json(const ReplayGuard& guard) {
  Json sessions = Json::object();
  for (const auto& [sid, session] : guard.sessions) sessions[sid] = Json{{"at", session.at}, {"n", session.n}};
  return dump_json(Json{{"sessions", std::move(sessions)}});
}

ReplayGuard replay_guard_from_json(std::string_view text) {
  ReplayGuard guard;
  const std::optional<Json> doc = parse_json(text);
  const Json* sessions = doc ? json_object(*doc, "sessions") : nullptr;
  if (sessions == nullptr) return guard;
  std::vector<std::pair<std::string, ReplayGuard::Session>> found;
  for (const auto& [sid, entry] : sessions->items()) {
    const std::optional<std::uint64_t> at = json_u64(entry, "at");
    const std::optional<std::uint64_t> n = json_u64(entry, "n");
    if (valid_sid(sid) && at && n) found.push_back({sid, {*n, *at}});
  }
  // The newest acceptances are the ones a replay could still match.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second.at > b.second.at; });
  if (found.size() > kReplaySessions) found.resize(kReplaySessions);
  guard.sessions.insert(found.begin(), found.end());
  return guard;
}

ReplayGuard load_replay_guard(const std::filesystem::path& file) {
  const auto text = platform::read_regular_file(file, kMaxStoredBytes);
  return text ? replay_guard_from_json(*text) : ReplayGuard{};
}

std::expected<void, std::string> save_replay_guard(const std::filesystem::path& file, const ReplayGuard& guard) {
  return platform::write_file_atomic(file, replay_guard_json(guard));
}

}  // namespace trovik
