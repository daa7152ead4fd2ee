/*
 * Finds the file a tail should follow, by transcript kind. For Claude it takes a session path that
 * is an existing file, else <id>.jsonl in the project folder derived from the working folder,
 * else, for a sole agent, the newest .jsonl there. For Codex it takes such a session path, else
 * scans day folders under sessions, highest names first, for a file name containing the id, else,
 * for a sole agent, the newest file whose recorded working folder matches. The CodexCwdCache
 * passed in is the only state kept between calls.
 */
#include "src/tail/discovery.h"

#include <algorithm>
#include <memory>

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "src/platform/file.h"

namespace trovik {

namespace fs = std::filesystem;
using platform::file_mtime;
using platform::is_file;
using platform::is_folder;

namespace {

// Past this many characters a derived project name is matched by its head instead of exactly.
constexpr std::size_t kMaxProjectNameChars = 200;
constexpr std::size_t kMaxDayFolders = 14;
constexpr std::size_t kMaxFilesPerDay = 200;
constexpr std::size_t kCwdReadBytes = 256 * 1024;
constexpr std::size_t kCwdReadLines = 12;

std::string file_name_text(const fs::path& path) { return to_lossy_utf8(path.filename().native()); }

// Only an id that passes is_plain_session_id is used, since it is joined into a path and matched
// inside file names.
std::optional<std::string_view> usable_id(const TailTarget& target) {
  if (!target.session || target.session->kind != AgentSession::Kind::id) return std::nullopt;
  if (!is_plain_session_id(target.session->value)) return std::nullopt;
  return target.session->value;
}

bool session_path_is_file(const TailTarget& target) {
  return target.session && target.session->kind == AgentSession::Kind::path && is_file(target.session->value);
}

std::optional<fs::path> claude_project_folder(const fs::path& projects, std::string_view cwd) {
  const std::string name = claude_project_dir_name(cwd);
  fs::path candidate = projects / name;
  if (is_folder(candidate)) return candidate;
  if (char_count(name) <= kMaxProjectNameChars) return std::nullopt;
  // Long names are shortened on disk; take the first entry that keeps the head.
  const std::string_view head = first_chars(name, kMaxProjectNameChars);
  const auto entries = platform::folder_entries(projects);
  if (!entries) return std::nullopt;
  for (const fs::path& entry : *entries) {
    if (starts_with(file_name_text(entry), head)) return entry;
  }
  return std::nullopt;
}

std::optional<TranscriptPick> find_claude(const TailTarget& target, const TranscriptHomes& homes) {
  if (!homes.claude) return std::nullopt;
  const fs::path projects = *homes.claude / "projects";
  // A session path that is an existing file wins outright, but only once a Claude home is known.
  if (session_path_is_file(target)) return TranscriptPick{target.session->value, false};

  const auto project = claude_project_folder(projects, target.cwd);
  if (!project) return std::nullopt;

  if (const auto id = usable_id(target)) {
    fs::path candidate = *project / (std::string(*id) + ".jsonl");
    if (is_file(candidate)) return TranscriptPick{std::move(candidate), false};
  }
  // Guessing by newest file is left to a sole agent: with several agents in one folder the newest
  // file could belong to another.
  if (!target.sole) return std::nullopt;

  const auto entries = platform::folder_entries(*project);
  if (!entries) return std::nullopt;
  std::optional<TranscriptPick> best;
  std::chrono::nanoseconds best_time{};
  // E.g. files a (time 5), b (time 7), c (time 7) in that listing order: b replaces a, then c
  // replaces b.
  for (const fs::path& entry : *entries) {
    if (!is_jsonl_name(entry.filename().native())) continue;
    const auto time = file_mtime(entry);
    // Among equal times the last one listed wins.
    if (!best || time >= best_time) {
      best = TranscriptPick{entry, true};
      best_time = time;
    }
  }
  return best;
}

// Descends the year, month and day levels in highest-name-first order, skipping entries that are
// not folders, and stops at 14 day folders.
std::vector<fs::path> codex_day_folders(const fs::path& sessions) {
  std::vector<fs::path> days;
  for (const fs::path& year : sorted_dir_entries(sessions)) {
    if (!is_folder(year)) continue;
    for (const fs::path& month : sorted_dir_entries(year)) {
      if (!is_folder(month)) continue;
      for (const fs::path& day : sorted_dir_entries(month)) {
        if (!is_folder(day)) continue;
        days.push_back(day);
        if (days.size() == kMaxDayFolders) return days;
      }
    }
  }
  return days;
}

std::optional<TranscriptPick> find_codex(const TailTarget& target, CodexCwdCache& cache,
                                         const TranscriptHomes& homes) {
  if (!homes.codex) return std::nullopt;
  const fs::path sessions = *homes.codex / "sessions";
  if (session_path_is_file(target)) return TranscriptPick{target.session->value, false};

  const auto id = usable_id(target);
  // With neither an id nor sole ownership of the folder nothing could be matched.
  if (!id && !target.sole) return std::nullopt;

  const std::string_view folder = trimmed_folder(target.cwd);
  std::optional<TranscriptPick> best;
  std::chrono::nanoseconds best_time{};
  for (const fs::path& day : codex_day_folders(sessions)) {
    std::size_t examined = 0;
    for (const fs::path& file : sorted_dir_entries(day)) {
      if (!is_jsonl_name(file.filename().native())) continue;
      // Only .jsonl files count toward the per-day limit; the 201st ends that day's listing.
      if (++examined > kMaxFilesPerDay) break;
      // An id match is a substring of the file name and returns at once, before any guess.
      if (id && file_name_text(file).find(*id) != std::string::npos) return TranscriptPick{file, false};
      if (!target.sole) continue;
      // Times are read only where needed: most files are answered by the cache.
      std::optional<std::chrono::nanoseconds> known;
      // Memoized so file_mtime runs at most once per file, whichever of the cache or the
      // comparison asks first.
      const auto mtime = [&] { return known ? *known : *(known = file_mtime(file)); };
      const auto recorded = cache.recorded_folder(file, mtime);
      // Both sides are trimmed, so a recorded "/w/p/" matches a cwd "/w/p".
      if (!recorded || trimmed_folder(*recorded) != folder) continue;
      const auto time = mtime();
      // Among equal times the newer day, then the higher name, wins.
      if (!best || time > best_time) {
        best = TranscriptPick{file, true};
        best_time = time;
      }
    }
  }
  return best;
}

}  // namespace

TranscriptHomes transcript_homes(const platform::EnvLookup& env) {
  const std::optional<fs::path> home = platform::home_folder(env);
  TranscriptHomes homes;
  if (auto dir = platform::env_nonempty("CLAUDE_CONFIG_DIR", env)) {
    homes.claude = *dir;
  } else if (home) {
    homes.claude = *home / ".claude";
  }
  if (auto dir = platform::env_nonempty("CODEX_HOME", env)) {
    homes.codex = *dir;
  } else if (home) {
    homes.codex = *home / ".codex";
  }
  return homes;
}

TranscriptHomes transcript_homes_from_env() {
  return transcript_homes(platform::process_env);
}

// Three cases: a hit with a folder returns it without asking the time; a hit without one returns
// none when the stored time equals the current one; anything else reads the file and stores the
// result with the time.
std::optional<std::string> CodexCwdCache::recorded_folder(const fs::path& file,
                                                          const std::function<std::chrono::nanoseconds()>& mtime) {
  const auto it = entries_.find(file.native());
  std::optional<std::chrono::nanoseconds> known;
  if (it != entries_.end()) {
    // A recorded folder never changes; a missing one may appear as the file grows.
    if (it->second.cwd) return it->second.cwd;
    known = mtime();
    if (it->second.modified == *known) return std::nullopt;
  }
  // The time is taken before the read, so a write during the read is seen next time.
  const auto modified = known ? *known : mtime();
  // Clearing before the insert keeps the map at no more than kMaxEntries; every entry is lost at
  // once.
  if (entries_.size() >= kMaxEntries) entries_.clear();
  ++files_read_;
  auto cwd = read_recorded_folder(file);
  entries_.insert_or_assign(file.native(), Entry{modified, cwd});
  return cwd;
}

std::optional<TranscriptPick> find_transcripts(const TailTarget& target, CodexCwdCache& cache,
                                               const TranscriptHomes& homes) {
  switch (target.kind) {
    case TranscriptKind::claude: return find_claude(target, homes);
    case TranscriptKind::codex: return find_codex(target, cache, homes);
    case TranscriptKind::other: break;
  }
  return std::nullopt;
}

// Compares native file names byte-wise, descending, so "b" comes before "a" and "10" before "09".
std::vector<fs::path> sorted_dir_entries(const fs::path& folder) {
  auto entries = platform::folder_entries(folder).value_or(std::vector<fs::path>{});
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() > b.filename().native();
  });
  return entries;
}

// E.g. "x.jsonl" is true, ".jsonl" and "x.jsonl.tmp" are false, and case matters.
bool is_jsonl_name(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return file_name.substr(dot + 1) == "jsonl";
}

bool is_plain_session_id(std::string_view id) {
  if (id.empty() || id == "." || id.find("..") != std::string_view::npos) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::optional<std::string> read_recorded_folder(const fs::path& file) {
  auto opened = platform::ReadOnlyFile::open(file);
  if (!opened) return std::nullopt;
  std::string head(kCwdReadBytes, '\0');
  // A read error ends the data where it happened.
  const std::size_t got = opened->read_at(0, std::span<char>(head.data(), head.size())).value_or(0);
  head.resize(got);

  std::string_view rest = head;
  // Each line handed on keeps its "\n", and the last may be cut at the byte limit; the first line
  // that is not valid UTF-8 ends the search with none.
  for (std::size_t n = 0; n < kCwdReadLines && !rest.empty(); ++n) {
    const auto lf = rest.find('\n');
    const std::size_t len = lf == std::string_view::npos ? rest.size() : lf + 1;
    const std::string_view line = rest.substr(0, len);
    rest.remove_prefix(len);
    if (!is_valid_utf8(line)) return std::nullopt;
    if (auto cwd = codex_session_cwd(line)) return cwd;
  }
  return std::nullopt;
}

}  // namespace trovik
