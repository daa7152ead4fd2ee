/*
 * Keeps the per-session counters that refuse replayed phone commands, and the file that carries
 * them between runs. check_replay is the gate for each opened command. The stored form is written
 * by replay_guard_json and read back whole by replay_guard_from_json, through save_replay_guard
 * and load_replay_guard. open_replay_record runs when a link starts and marks the record lost, by
 * setting since, when an earlier run's file could not be read.
 */
#include "src/link/replay_guard.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "src/platform/file.h"
#include "src/platform/file_io.h"
#include "src/platform/local_time.h"

namespace trovik {

namespace {

// A stored guard is small: 32 sessions of a few dozen bytes each.
constexpr std::size_t kMaxStoredBytes = 64 * 1024;

// Damaged records kept for a look, at most.
constexpr int kDamagedCopies = 100;

// Saturating sum: a result past the uint64 maximum comes back as the maximum, so a huge since or
// timestamp cannot wrap to a small time.
std::uint64_t add_capped(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool valid_sid(const std::string& sid) {
  return sid.size() >= kMinSessionIdBytes && sid.size() <= kMaxSessionIdBytes;
}

}  // namespace

// Every refusal returns before the guard is touched; only the eviction and store at the end change
// it.
std::expected<void, std::string> check_replay(ReplayGuard& guard, const Json& command, std::uint64_t now) {
  const std::string* sid = json_string(command, "sid");
  if (sid == nullptr || !valid_sid(*sid)) {
    return std::unexpected(std::string("no session id (an old page: reload it)"));
  }
  const std::optional<std::uint64_t> n = json_u64(command, "n");
  const std::optional<std::uint64_t> ts = json_u64(command, "ts");
  if (!n || !ts) return std::unexpected(std::string("no counter or clock (an old page: reload it)"));
  // Either direction counts: with now at 1,000,000, a ts of 1,070,000 or 930,000 is 70,000 ms off
  // and is refused against the 60,000 window.
  const std::uint64_t skew = now > *ts ? now - *ts : *ts - now;
  if (skew > kReplayWindowMs) return std::unexpected(std::string("stale or from the future (is the phone's clock right?)"));
  // A command of the run whose record was lost was sealed before its start,
  // by a phone whose clock may have been up to the window ahead.
  const std::uint64_t until = replay_refused_until(guard);
  // With since S, until is S+60,000. A command with ts S+10,000 arriving at now S+12,000 is
  // refused and told to retry at now plus 50,000.
  if (*ts < until) {
    // This phone's clock reaches `until` that much later.
    return std::unexpected(fmt::format("the replay record was lost (send it again after {})",
                                       platform::local_clock_text(add_capped(now, until - *ts))));
  }
  const auto known = guard.sessions.find(*sid);
  // Within a session the counter must rise strictly: a repeat of the last n, or any smaller one,
  // is refused.
  if (known != guard.sessions.end() && known->second.n >= *n) {
    return std::unexpected(std::string("already taken (a replay)"));
  }
  // Only a new session can overflow the map. The one accepted longest ago (smallest at) makes
  // room, so the map stays within kReplaySessions.
  if (known == guard.sessions.end() && guard.sessions.size() >= kReplaySessions) {
    const auto oldest = std::min_element(guard.sessions.begin(), guard.sessions.end(),
                                         [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
    guard.sessions.erase(oldest);
  }
  guard.sessions[*sid] = {*n, now};
  return {};
}

std::uint64_t replay_refused_until(const ReplayGuard& guard) {
  if (guard.since == 0) return 0;
  return add_capped(guard.since, kReplayWindowMs);
}

std::string replay_guard_json(const ReplayGuard& guard) {
  Json sessions = Json::object();
  for (const auto& [sid, session] : guard.sessions) sessions[sid] = Json{{"at", session.at}, {"n", session.n}};
  Json doc{{"sessions", std::move(sessions)}};
  // Leaving since out when it is 0 matches the reader, which takes an absent since as nothing
  // lost.
  if (guard.since != 0) doc["since"] = guard.since;
  return dump_json(doc);
}

std::expected<ReplayGuard, std::string> replay_guard_from_json(std::string_view text) {
  const std::optional<Json> doc = parse_json(text);
  if (!doc) return std::unexpected(std::string("not JSON"));
  const Json* sessions = json_object(*doc, "sessions");
  if (sessions == nullptr) return std::unexpected(std::string("no sessions"));
  ReplayGuard guard;
  // A "since" that is present but not a u64 makes the record damaged, instead of being read as
  // nothing lost.
  if (json_member(*doc, "since") != nullptr) {
    const std::optional<std::uint64_t> since = json_u64(*doc, "since");
    if (!since) return std::unexpected(std::string("a damaged start time"));
    guard.since = *since;
  }
  if (sessions->size() > kReplaySessions) {
    return std::unexpected(fmt::format("more than {} sessions", kReplaySessions));
  }
  for (const auto& [sid, entry] : sessions->items()) {
    const std::optional<std::uint64_t> at = json_u64(entry, "at");
    const std::optional<std::uint64_t> n = json_u64(entry, "n");
    if (!valid_sid(sid) || !at || !n) return std::unexpected(std::string("a damaged session"));
    guard.sessions[sid] = {*n, *at};
  }
  return guard;
}

std::expected<ReplayGuard, ReplayLoadFailure> load_replay_guard(const std::filesystem::path& file) {
  using Kind = ReplayLoadFailure::Kind;
  const auto text = platform::read_regular_file(file, kMaxStoredBytes);
  if (!text) {
    const platform::FileReadError& failed = text.error();
    // A file over kMaxStoredBytes counts as damaged. Only not-found counts as missing; every other
    // read error is damaged too.
    if (failed.failure == platform::FileReadFailure::too_large) {
      return std::unexpected(ReplayLoadFailure{Kind::damaged, fmt::format("larger than {} bytes", kMaxStoredBytes)});
    }
    if (failed.failure == platform::FileReadFailure::system && failed.error.kind == platform::IoErrorKind::not_found) {
      return std::unexpected(ReplayLoadFailure{Kind::missing, "missing"});
    }
    return std::unexpected(ReplayLoadFailure{Kind::damaged, failed.error.text});
  }
  auto guard = replay_guard_from_json(*text);
  if (!guard) return std::unexpected(ReplayLoadFailure{Kind::damaged, guard.error()});
  return std::move(*guard);
}

std::expected<void, std::string> save_replay_guard(const std::filesystem::path& file, const ReplayGuard& guard) {
  return platform::write_file_atomic(file, replay_guard_json(guard));
}

ReplayStart open_replay_record(const std::filesystem::path& file, ReplayHistory history, std::uint64_t now) {
  ReplayStart start;
  auto loaded = load_replay_guard(file);
  if (loaded) {
    start.guard = std::move(*loaded);
    // A start set by a clock that was ahead would refuse every command until
    // this one catches up, hours perhaps: it counts as the window ahead.
    if (start.guard.since > add_capped(now, kReplayWindowMs)) {
      // With now N and a stored since of N+3,600,000, since becomes N+60,000. Refusals then end at
      // N+120,000, and the corrected start is saved.
      start.guard.since = add_capped(now, kReplayWindowMs);
      if (auto saved = save_replay_guard(file, start.guard); !saved) start.unsaved = saved.error();
    }
    return start;
  }
  const ReplayLoadFailure& failure = loaded.error();
  // A damaged file is moved aside first. If that move fails, held is set, and that skips the save
  // below.
  if (failure.kind == ReplayLoadFailure::Kind::damaged) {
    // Kept for a look, and so that nothing of it is written over.
    if (auto moved = platform::move_to_free_name(file, ".damaged", kDamagedCopies); !moved) {
      start.held = fmt::format("a damaged record could not be moved aside ({})", moved.error());
    }
  }
  // With a fresh pairing nothing is marked lost, even when the file was missing or damaged.
  if (history == ReplayHistory::earlier) {
    start.lost = failure.why;
    start.guard.since = now;
  }
  if (!start.held) {
    if (auto saved = save_replay_guard(file, start.guard); !saved) start.unsaved = saved.error();
  }
  return start;
}

}  // namespace trovik
