#include "src/voice/part_file.h"

#include <fmt/format.h>

#include "core/base/utf8.h"
#include "src/platform/file_io.h"
#include "src/platform/io_error.h"
#include "src/platform/process.h"
#include "src/platform/random.h"

namespace trovik {

namespace {

std::string shown(const std::filesystem::path& path) { return to_lossy_utf8(path.native()); }

}  // namespace

std::filesystem::path PartFile::name_for(const std::filesystem::path& target) {
  const std::string unique = fmt::format("{}-{:08x}", platform::process_id(), platform::random_u64() & 0xffffffffu);
  return target.parent_path() / (target.stem().native() + "." + unique + ".part");
}

std::expected<PartFile, std::string> PartFile::create(const std::filesystem::path& path) {
  auto fd = platform::create_new_file(path, 0644);
  if (!fd) return std::unexpected(fmt::format("{}: {}", shown(path), fd.error().text));
  return PartFile(path, std::move(*fd));
}

PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), placed_(other.placed_) {
  other.placed_ = true;  // the moved-from shell deletes nothing
}

PartFile::~PartFile() {
  fd_.reset();
  if (!placed_ && !path_.empty()) platform::remove_file(path_);  // a failure to delete is not reported
}

std::expected<void, std::string> PartFile::write(std::string_view bytes) {
  if (auto written = platform::write_all(fd_.get(), bytes); !written) {
    return std::unexpected(fmt::format("{}: {}", shown(path_), written.error().error));
  }
  return {};
}

std::expected<void, std::string> PartFile::put_in_place(const std::filesystem::path& target) {
  if (auto placed = platform::sync_close_rename(fd_, path_, target); !placed) {
    return std::unexpected(fmt::format("{}: {}", shown(target), placed.error().error.text));
  }
  placed_ = true;
  return {};
}

}  // namespace trovik
