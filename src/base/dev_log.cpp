/*
 * Implements the developer event log. A DevLog owns an append-mode descriptor and a running byte
 * count, both behind one mutex, so any thread may append. Before a line would carry the file past
 * the limit, append renames it to dev.jsonl.1 and then writes. open_dev_log opens the process-wide
 * log through call_once and publishes it in an atomic pointer, which dev_log, dev_log_active and
 * dev_log_path read without locking. dev_log_line and text_summary build the JSON text that is
 * written.
 */
#include "src/base/dev_log.h"

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "src/platform/file_io.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace trovik {

namespace {

// Owner read and write only; used both on first open and when a fresh file is opened after
// rotation.
constexpr unsigned kLogMode = 0600;

std::once_flag g_once;
// Set once and never freed: threads may still log while the process exits.
std::atomic<DevLog*> g_log{nullptr};

std::string open_error(const platform::IoError& error, const std::filesystem::path& path) {
  return fmt::format("dev log: {} ({})", error.text, path.string());
}

double wall_clock_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since_epoch).count();
}

}  // namespace

DevLog::DevLog(std::filesystem::path path, platform::UniqueFd fd, std::uint64_t size)
    : path_(std::move(path)), fd_(std::move(fd)), size_(size) {}

DevLog::~DevLog() = default;

std::expected<std::unique_ptr<DevLog>, std::string> DevLog::open(const std::filesystem::path& folder) {
  std::filesystem::path path = folder / "dev.jsonl";
  if (auto made = platform::create_private_dirs(folder); !made) {
    return std::unexpected(fmt::format("dev log: {} ({})", made.error(), path.string()));
  }
  auto file = platform::open_append(path, kLogMode);
  if (!file) return std::unexpected(open_error(file.error(), path));
  return std::unique_ptr<DevLog>(new DevLog(std::move(path), std::move(file->fd), file->size));
}

void DevLog::append(std::string_view line) {
  std::lock_guard guard(lock_);
  // An empty file is already fresh: rotating it would only throw away the
  // older dev.jsonl.1.
  if (size_ > 0 && size_ + line.size() > kDevLogLimit) rotate();
  auto written = platform::write_all(fd_.get(), line);
  // On a failed write, written.error().written counts the bytes that did land, so size_ keeps
  // matching the file: a 100-byte line cut off after 60 bytes adds 60.
  size_ += written ? line.size() : written.error().written;
}

// Never truncates: when the file cannot be moved aside, its lines stay and the
// next line tries again.
void DevLog::rotate() {
  std::filesystem::path old = path_;
  old += ".1";
  // ENOENT: the file was moved or deleted by someone else; start a new one.
  if (std::rename(path_.c_str(), old.c_str()) != 0 && errno != ENOENT) return;
  // fd_ and size_ are replaced only once the new file is open; until then the old descriptor stays
  // in use.
  auto file = platform::open_append(path_, kLogMode);
  if (!file) return;
  fd_ = std::move(file->fd);
  size_ = file->size;
}

std::filesystem::path DevLog::path() const {
  std::lock_guard guard(lock_);
  return path_;
}

std::uint64_t DevLog::size() const {
  std::lock_guard guard(lock_);
  return size_;
}

std::expected<std::optional<std::filesystem::path>, std::string> open_dev_log(bool dev,
                                                                             const std::filesystem::path& folder) {
  // Starts as "no path", so every call after the first, and a first call with dev false, gives
  // nothing.
  std::expected<std::optional<std::filesystem::path>, std::string> result = std::nullopt;
  std::call_once(g_once, [&] {
    if (!dev) return;
    auto log = DevLog::open(folder);
    if (!log) {
      result = std::unexpected(std::move(log.error()));
      return;
    }
    result = (*log)->path();
    // The release store pairs with the acquire loads in the readers below, so they see a fully
    // built DevLog.
    g_log.store(log->release(), std::memory_order_release);
  });
  return result;
}

bool dev_log_active() { return g_log.load(std::memory_order_acquire) != nullptr; }

void dev_log(std::string_view event, Json fields) {
  DevLog* log = g_log.load(std::memory_order_acquire);
  if (log == nullptr) return;
  log->append(dev_log_line(wall_clock_seconds(), event, std::move(fields)));
}

std::optional<std::filesystem::path> dev_log_path() {
  DevLog* log = g_log.load(std::memory_order_acquire);
  if (log == nullptr) return std::nullopt;
  return log->path();
}

std::string dev_log_line(double unix_seconds, std::string_view event, Json fields) {
  Json line = Json::object();
  if (!std::isfinite(unix_seconds)) {
    line["t"] = nullptr;
  } else if (unix_seconds < 0) {
    line["t"] = 0.0;
  } else {
    // Rounds to milliseconds: 1.23456 becomes 1234.56, then 1235, then 1.235.
    line["t"] = std::round(unix_seconds * 1000.0) / 1000.0;
  }
  line["ev"] = std::string(event);
  if (fields.is_object()) {
    for (auto& [key, value] : fields.items()) line[key] = std::move(value);
  }
  std::string text = dump_json(line);
  text += '\n';
  return text;
}

Json text_summary(std::string_view text) {
  std::string head;
  int words = 0;
  bool in_word = false;
  for (const Utf8At c : Utf8Chars(text)) {
    // Only valid white space ends a word; invalid bytes count as word characters and are copied
    // into the head.
    if (c.valid && is_white_space(c.cp)) {
      in_word = false;
    } else {
      if (!in_word) {
        // Stops at the start of a sixth word: "a b c d e f" gives head "a b c d e".
        if (words == 5) break;
        if (words > 0) head += ' ';
        ++words;
        in_word = true;
      }
      head.append(text.substr(c.pos, c.len));
    }
  }
  // len counts every character of the whole text, not just the head.
  return Json{{"head", std::string(first_chars(head, 40))}, {"len", static_cast<std::uint64_t>(char_count(text))}};
}

}  // namespace trovik
