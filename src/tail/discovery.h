#pragma once
// Finding the transcript file of one followed agent: the file its session
// names, or for a sole agent the newest file that fits its working folder.
// Runs on the tail thread only; reads folders and the first lines of Codex
// session files, never writes.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/platform/env.h"
#include "src/tail/target.h"

namespace trovik {

// Where Claude Code and Codex keep their files, read once from the environment
// (an empty variable counts as unset). Absent when neither the folder's own
// variable nor a home folder gives one.
struct TranscriptHomes {
  std::optional<std::filesystem::path> claude;  // CLAUDE_CONFIG_DIR, else <home>/.claude
  std::optional<std::filesystem::path> codex;   // CODEX_HOME, else <home>/.codex
};

[[nodiscard]] TranscriptHomes transcript_homes(const platform::EnvLookup& env);
[[nodiscard]] TranscriptHomes transcript_homes_from_env();

struct TranscriptPick {
  std::filesystem::path path;
  bool guessed = false;  // chosen as the newest fitting file, not named by the session

  friend bool operator==(const TranscriptPick&, const TranscriptPick&) = default;
};

// The working folder each Codex session file records, so that unchanged
// files are not read again. Emptied whole before it would pass 4096 entries.
class CodexCwdCache {
 public:
  static constexpr std::size_t kMaxEntries = 4096;

  // The recorded folder of a session file whose modification time `mtime`
  // gives; the time is asked for only when the cache cannot answer without it.
  [[nodiscard]] std::optional<std::string> recorded_folder(const std::filesystem::path& file,
                                                           const std::function<std::chrono::nanoseconds()>& mtime);
  [[nodiscard]] std::optional<std::string> recorded_folder(const std::filesystem::path& file,
                                                           std::chrono::nanoseconds mtime) {
    return recorded_folder(file, [mtime] { return mtime; });
  }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  // How many session files were opened to read their folder.
  [[nodiscard]] std::size_t files_read() const { return files_read_; }

 private:
  struct Entry {
    std::chrono::nanoseconds modified;
    std::optional<std::string> cwd;
  };
  std::unordered_map<std::string, Entry> entries_;
  std::size_t files_read_ = 0;
};

// The transcript to follow for one target, or none. Never fails.
[[nodiscard]] std::optional<TranscriptPick> find_transcripts(const TailTarget& target, CodexCwdCache& cache,
                                                             const TranscriptHomes& homes);

// All entries of a folder, highest name first; empty when it cannot be listed.
[[nodiscard]] std::vector<std::filesystem::path> sorted_dir_entries(const std::filesystem::path& folder);

// The name's extension (after its last ".", which must not be its first
// character) is exactly "jsonl".
[[nodiscard]] bool is_jsonl_name(std::string_view file_name);

// A session id that may be joined into a path or matched against file names:
// letters, digits, ".", "_" and "-" only; not ".", and no "..".
[[nodiscard]] bool is_plain_session_id(std::string_view id);

// The working folder recorded in the first lines of a Codex session file.
[[nodiscard]] std::optional<std::string> read_recorded_folder(const std::filesystem::path& file);

}  // namespace trovik
