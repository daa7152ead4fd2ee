#include "src/shade/settings_file.h"

#include "core/base/utf8.h"
#include "src/base/file_io.h"
#include "src/platform/file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace trovik {

namespace {

std::string io_error(int errnum, const std::filesystem::path& path) {
  return fmt::format("{} ({})", os_error_text(errnum), path.string());
}

// Reads at most `limit` + 1 bytes, so that a file that grew past the limit
// since it was measured is still refused.
std::optional<std::string> read_capped(int fd, std::size_t limit) {
  std::string text;
  std::vector<char> buffer(64 * 1024);
  while (text.size() <= limit) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// Makes what was renamed survive a power cut; a failure changes nothing we
// could act on.
void sync_folder(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// An exclusive lock on a folder for one save; released when it goes.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open((folder.empty() ? std::filesystem::path(".") : folder).c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    int rc;
    do {
      rc = ::flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    held_ = rc == 0;
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  [[nodiscard]] bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// The temporary files of saves of `name` that were killed before their
// rename: "{name}.tmp." and six characters.
void remove_leftovers(const std::filesystem::path& folder, const std::string& name) {
  const std::string prefix = name + ".tmp.";
  for (const std::filesystem::path& entry : platform::folder_entries(folder).value_or(std::vector<std::filesystem::path>{})) {
    const std::string file = entry.filename().string();
    if (file.size() == prefix.size() + 6 && file.starts_with(prefix)) ::unlink(entry.c_str());
  }
}

}  // namespace

std::optional<Json> read_settings_document(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO in the file's place cannot hang start-up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxSettingsBytes) {
    text = read_capped(fd, kMaxSettingsBytes);
  }
  ::close(fd);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return parse_json(*text);
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path folder = target.parent_path();
  if (auto made = create_private_dirs(folder); !made) {
    return std::unexpected(fmt::format("{} ({})", made.error(), folder.string()));
  }
  // Saves into one folder take turns, so that a save may clear what a killed
  // one left behind without touching a save in flight. Without the lock the
  // leftovers wait for a later save.
  const FolderLock lock(folder);
  if (lock.held()) remove_leftovers(folder, target.filename().string());

  // A name of its own for every save, so that two saves at once never write
  // into the same temporary file.
  std::string temp = target.string() + ".tmp.XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error(errno, temp));

  auto fail = [&](int errnum) {
    std::unexpected<std::string> error(io_error(errnum, temp));
    ::unlink(temp.c_str());
    return error;
  };
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(fmt::format("{} ({})", written.error().error, temp));
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (::close(fd) != 0) return fail(errno);
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(io_error(err, target));
  }
  sync_folder(folder);
  return {};
}

std::expected<void, std::string> write_json_atomic(const std::filesystem::path& target, std::string_view text) {
  return write_file_atomic(target, text);
}

}  // namespace trovik
