#include "src/wsz/skin_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/text.h"
#include "core/base/utf8.h"
#include "src/base/file_io.h"
#include "src/platform/file.h"
#include "src/wsz/skin_archive.h"

namespace trovik {
namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string too_big(const std::filesystem::path& path) {
  return fmt::format("{}: larger than 64 MiB, too big for a skin file", path.string());
}

}  // namespace

std::expected<std::string, std::string> read_wsz_file(const std::filesystem::path& path) {
  const auto failed = [&](int errnum) {
    return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errnum)));
  };
  // Without blocking, and only a regular file: a FIFO named as a skin would
  // otherwise hold the main thread for ever.
  const Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return failed(errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return failed(errno);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{}: not a regular file", path.string()));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSkinFileBytes) return std::unexpected(too_big(path));
  // Read in pieces up to one byte past the cap: the file may have grown
  // since it was measured.
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[64 * 1024];
  while (data.size() <= kMaxSkinFileBytes) {
    const std::size_t want = std::min(sizeof chunk, kMaxSkinFileBytes + 1 - data.size());
    const ssize_t n = ::read(file.fd, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (n == 0) break;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  if (data.size() > kMaxSkinFileBytes) return std::unexpected(too_big(path));
  return data;
}

bool has_wsz_extension(const std::string& file_name) { return has_extension(file_name, "wsz"); }

std::vector<std::filesystem::path> list_skins(const std::filesystem::path& folder) {
  // Every entry the listing gives is looked at: no entry can end the walk.
  std::vector<std::filesystem::path> skins;
  for (std::filesystem::path& entry : platform::folder_entries(folder).value_or(std::vector<std::filesystem::path>{})) {
    if (has_wsz_extension(entry.filename().string())) skins.push_back(std::move(entry));
  }
  return skins;
}

std::string skin_name(const std::filesystem::path& path) {
  if (!path.has_filename()) return "skin";
  return to_lossy_utf8(path.stem().string());
}

std::string skin_file_name(const std::filesystem::path& path) { return to_lossy_utf8(path.filename().string()); }

std::expected<SkinFile, std::string> read_skin_file(const std::filesystem::path& path) {
  const auto bytes = read_wsz_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  const auto members = read_skin_archive(*bytes);
  if (!members) return std::unexpected(members.error());
  auto images = read_skin_images(skin_name(path), *members);
  if (!images) return std::unexpected(std::move(images.error()));
  SkinFile skin{skin_file_name(path), std::move(*images), {}};
  skin.analysis = analyse_skin(skin.images);
  return skin;
}

}  // namespace trovik
