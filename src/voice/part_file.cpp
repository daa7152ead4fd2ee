#include "src/voice/part_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "src/platform/file_io.h"
#include "src/platform/io_error.h"
#include "src/platform/random.h"

namespace trovik {

namespace {

std::string shown(const std::filesystem::path& path) { return to_lossy_utf8(path.native()); }

}  // namespace

std::filesystem::path PartFile::name_for(const std::filesystem::path& target) {
  const std::string unique = fmt::format("{}-{:08x}", ::getpid(), platform::random_u64() & 0xffffffffu);
  return target.parent_path() / (target.stem().native() + "." + unique + ".part");
}

std::expected<PartFile, std::string> PartFile::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", shown(path), platform::os_error_text(errno)));
  return PartFile(path, platform::UniqueFd(fd));
}

PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), placed_(other.placed_) {
  other.placed_ = true;  // the moved-from shell deletes nothing
}

PartFile::~PartFile() {
  fd_.reset();
  if (!placed_ && !path_.empty()) ::unlink(path_.c_str());  // a failure to delete is not reported
}

std::expected<void, std::string> PartFile::write(std::string_view bytes) {
  if (auto written = platform::write_all(fd_.get(), bytes); !written) {
    return std::unexpected(fmt::format("{}: {}", shown(path_), written.error().error));
  }
  return {};
}

std::expected<void, std::string> PartFile::put_in_place(const std::filesystem::path& target) {
  const auto fail = [&](int err) {
    return std::unexpected(fmt::format("{}: {}", shown(target), platform::os_error_text(err)));
  };
  if (::fsync(fd_.get()) != 0) return fail(errno);
  if (const int err = fd_.close_checked(); err != 0) return fail(err);
  if (::rename(path_.c_str(), target.c_str()) != 0) return fail(errno);
  placed_ = true;
  return {};
}

}  // namespace trovik
