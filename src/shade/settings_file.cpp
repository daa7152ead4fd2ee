#include "src/shade/settings_file.h"

#include "core/base/utf8.h"
#include "src/base/file_io.h"

#include <fcntl.h>
#include <fmt/format.h>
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

std::expected<void, std::string> write_json_atomic(const std::filesystem::path& target, std::string_view text) {
  const std::filesystem::path folder = target.parent_path();
  if (auto made = create_private_dirs(folder); !made) {
    return std::unexpected(fmt::format("{} ({})", made.error(), folder.string()));
  }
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
  if (auto written = write_all(fd, text); !written) {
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

}  // namespace trovik
