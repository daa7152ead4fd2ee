#include "src/tail/poll.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/utf8.h"
#include "core/transcript/transcript.h"

namespace trovik {

namespace {

// Appended data is read in pieces of this size, so a file that grew by a lot
// between two polls costs bounded memory. The first read is one piece.
constexpr std::uint64_t kReadPiece = kFirstReadBytes;

// The newest turns of one read, at most kMaxTailTurns, oldest first. Only the
// newest turns are kept, so lines are parsed from the end of each piece and
// parsing stops once the piece alone fills the list.
class NewTurns {
 public:
  explicit NewTurns(TranscriptKind kind) : kind_(kind) {}

  void add_lines(const std::vector<std::string_view>& lines) {
    std::vector<std::vector<Turn>> newest_first;
    std::size_t count = 0;
    for (auto it = lines.rbegin(); it != lines.rend() && count < kMaxTailTurns; ++it) {
      auto turns = parse(*it);
      if (turns.empty()) continue;
      count += turns.size();
      newest_first.push_back(std::move(turns));
    }
    if (count >= kMaxTailTurns) turns_.clear();
    for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) {
      std::move(it->begin(), it->end(), std::back_inserter(turns_));
    }
    if (turns_.size() > kMaxTailTurns) {
      turns_.erase(turns_.begin(), turns_.end() - static_cast<std::ptrdiff_t>(kMaxTailTurns));
    }
  }

  [[nodiscard]] std::vector<Turn>& turns() { return turns_; }

 private:
  [[nodiscard]] std::vector<Turn> parse(std::string_view line) const {
    if (is_valid_utf8(line)) return parse_line(line);
    return parse_line(to_lossy_utf8(line));
  }
  [[nodiscard]] std::vector<Turn> parse_line(std::string_view line) const {
    return kind_ == TranscriptKind::codex ? parse_codex_line(line) : parse_claude_line(line);
  }

  TranscriptKind kind_;
  std::vector<Turn> turns_;
};

// The older turns that still fit before the new ones, then the new ones.
TurnList merged_turns(const TurnList& old, std::vector<Turn>&& fresh) {
  const std::size_t keep = std::min(old->size(), kMaxTailTurns - fresh.size());
  std::vector<Turn> merged;
  merged.reserve(keep + fresh.size());
  merged.insert(merged.end(), old->end() - static_cast<std::ptrdiff_t>(keep), old->end());
  std::move(fresh.begin(), fresh.end(), std::back_inserter(merged));
  return make_turn_list(std::move(merged));
}

bool rescan(TailState& tail, TailContext& context, TailClock::time_point now) {
  tail.due = false;
  tail.last_scan = now;
  auto pick = find_transcripts(tail.target, context.cache, context.homes);

  std::optional<std::filesystem::path> next;
  if (tail.file && tail.guessed && pick && pick->guessed && pick->path != *tail.file &&
      platform::file_mtime(pick->path) - platform::file_mtime(*tail.file) <= kGuessHold) {
    // An established guess holds its place against a guess not much newer.
    next = tail.file;
  } else {
    tail.guessed = pick && pick->guessed;
    if (pick) next = std::move(pick->path);
  }
  if (next == tail.file) return false;

  tail.file = std::move(next);
  tail.offset = 0;
  tail.pending.clear();
  const bool had_turns = !tail.turns->empty();
  tail.turns = make_turn_list();
  return had_turns;
}

bool read_appended(TailState& tail, TailContext& context) {
  auto file = platform::ReadOnlyFile::open(*tail.file, &context.io);
  if (!file) {
    tail.due = true;
    return false;
  }
  const auto length = file->length();
  if (!length) {
    tail.due = true;
    return false;
  }
  if (*length < tail.offset) {
    // The file shrank: read it again; the turns already read stay in front.
    tail.offset = 0;
    tail.pending.clear();
  }
  if (*length == tail.offset) return false;

  bool drop_first = false;
  if (tail.offset == 0 && *length > kFirstReadBytes) {
    tail.offset = *length - kFirstReadBytes;
    drop_first = true;  // the cut most likely lands inside a line
  }

  NewTurns fresh(tail.target.kind);
  std::vector<std::string_view> lines;
  std::string scratch;
  std::uint64_t remaining = *length - tail.offset;
  while (remaining > 0) {
    const auto want = static_cast<std::size_t>(std::min(remaining, kReadPiece));
    auto buffer = std::make_unique_for_overwrite<char[]>(want);
    const auto got = file->read_at(tail.offset, std::span<char>(buffer.get(), want));
    if (!got) {
      tail.due = true;
      break;
    }
    tail.offset += *got;
    remaining -= want;
    tail.pending.feed(std::string_view(buffer.get(), *got), lines, scratch);
    if (drop_first && !lines.empty()) {
      lines.erase(lines.begin());
      drop_first = false;
    }
    fresh.add_lines(lines);
    if (*got < want) break;  // cut short meanwhile; the next poll measures again
  }
  if (fresh.turns().empty()) return false;
  tail.turns = merged_turns(tail.turns, std::move(fresh.turns()));
  return true;
}

}  // namespace

bool tail_poll(TailState& tail, TailContext& context, TailClock::time_point now) {
  bool changed = false;
  if (tail.due || now - tail.last_scan >= kRescanInterval) changed = rescan(tail, context, now);
  if (tail.file && read_appended(tail, context)) changed = true;
  return changed;
}

}  // namespace trovik
