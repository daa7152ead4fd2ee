#pragma once
// The developer event log: in dev mode, one JSON object per line in
// dev.jsonl, {"ev": name, "t": Unix seconds, ...fields} with sorted keys. Any
// thread may log; outside dev mode logging costs one check. The file is moved
// to dev.jsonl.1 before a line would take it past kDevLogLimit bytes.

#include "core/base/json.h"
#include "src/platform/fd.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace trovik {

inline constexpr std::uint64_t kDevLogLimit = 10'485'760;

// One open log file. The process keeps one in a cell (`open_dev_log`); tests
// open their own.
class DevLog {
 public:
  // Creates the folder (new levels private to the user) and opens dev.jsonl
  // in it for appending, created with mode 0600 when missing. The error reads
  // "dev log: {} ({})" with the system's message and the file's path.
  [[nodiscard]] static std::expected<std::unique_ptr<DevLog>, std::string> open(const std::filesystem::path& folder);

  DevLog(const DevLog&) = delete;
  DevLog& operator=(const DevLog&) = delete;
  ~DevLog();

  // Appends one finished line (with its "\n"), rotating first when the file
  // would pass the limit. Failures are swallowed: the log never stops anyone.
  void append(std::string_view line);

  [[nodiscard]] std::filesystem::path path() const;
  // The bytes this log believes the file holds.
  [[nodiscard]] std::uint64_t size() const;

 private:
  DevLog(std::filesystem::path path, platform::UniqueFd fd, std::uint64_t size);
  void rotate();  // called with the lock held

  mutable std::mutex lock_;
  std::filesystem::path path_;
  platform::UniqueFd fd_;
  std::uint64_t size_;
};

// Opens the process's log in `folder` (the state folder) once; later calls
// change nothing and give nothing. Gives nothing when dev is false, else the
// path of the log or the error text.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::string> open_dev_log(
    bool dev, const std::filesystem::path& folder);

// True while the process's log is open: lets callers skip building fields.
[[nodiscard]] bool dev_log_active();

// Appends the event to the process's log; does nothing when there is none.
void dev_log(std::string_view event, Json fields);

// The path of dev.jsonl while the process's log is open.
[[nodiscard]] std::optional<std::filesystem::path> dev_log_path();

// One log line for an event at `unix_seconds`, "\n" included. The time is
// rounded to the millisecond, 0.0 before 1970 and null when not finite; a
// field named "t" or "ev" wins over the line's own; fields that are not an
// object are dropped.
[[nodiscard]] std::string dev_log_line(double unix_seconds, std::string_view event, Json fields);

// How a long text enters the log: {"head": its first five words joined by
// single spaces and cut to 40 characters, "len": its length in characters}.
[[nodiscard]] Json text_summary(std::string_view text);

}  // namespace trovik
