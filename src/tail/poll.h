#pragma once
// Following one agent's transcript: when to look for its file again, when to
// switch files, and reading only the bytes appended since the last poll.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/herd/turn.h"
#include "src/platform/file.h"
#include "src/tail/discovery.h"
#include "src/tail/lines.h"
#include "src/tail/target.h"

namespace trovik {

using TailClock = std::chrono::steady_clock;
// How many files the tail thread opened and read.
using TailIoStats = platform::FileReadStats;

inline constexpr std::size_t kMaxTailTurns = 200;
// The first read of a longer file starts this many bytes before its end.
inline constexpr std::uint64_t kFirstReadBytes = 6u * 1024 * 1024;
inline constexpr std::chrono::seconds kRescanInterval{5};
// A followed guessed file gives way only to a guess more than this much newer.
inline constexpr std::chrono::seconds kGuessHold{20};

// The tail thread's state for one followed agent.
struct TailState {
  explicit TailState(TailTarget t) : target(std::move(t)) {}

  TailTarget target;
  std::optional<std::filesystem::path> file;
  bool guessed = false;
  // The next poll asks for the file again whatever the time since the last scan.
  bool due = true;
  TailClock::time_point last_scan{};
  std::uint64_t offset = 0;  // bytes of `file` consumed
  LineBuffer pending;        // the unfinished last line
  TurnList turns = make_turn_list();  // the newest turns, at most 200, oldest first
};

// What the tail thread keeps for all of its tails.
struct TailContext {
  TranscriptHomes homes;
  CodexCwdCache cache;
  TailIoStats io;
};

// One poll of one tail; true when `turns` changed. A list once handed out is
// never changed: a change always makes a new list.
[[nodiscard]] bool tail_poll(TailState& tail, TailContext& context, TailClock::time_point now);

}  // namespace trovik
