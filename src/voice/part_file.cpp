/*
 * Writes a download to a uniquely named ".part" file beside its target, then flushes and renames
 * it over the target, or deletes it when the object dies without being placed. name_for builds the
 * name from the process id and 32 random bits, create opens it exclusively, write appends bytes,
 * and put_in_place finishes. remove_stale parses the same name format back to a process id and
 * deletes part files whose process no longer runs. The owner parser and name_for must agree on the
 * format.
 */
#include "src/voice/part_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "core/base/path_text.h"
#include "src/platform/file_io.h"
#include "src/platform/io_error.h"
#include "src/platform/process.h"
#include "src/platform/random.h"

namespace trovik {

namespace {

// Shared by the owner parser; name_for spells the same suffix out.
constexpr std::string_view kPartExtension = ".part";

// The process id in a name made by name_for ("{stem}.{pid}-{8 hex}.part").
std::optional<int> part_file_owner(std::string_view name) {
  // Example: "song.1234-0a1b2c3d.part" loses ".part", the text after the last dot is
  // "1234-0a1b2c3d", the dash is at 4 with 8 hex digits after it, and 1234 is returned.
  if (!name.ends_with(kPartExtension)) return std::nullopt;
  name.remove_suffix(kPartExtension.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view unique = name.substr(dot + 1);
  const std::size_t dash = unique.find('-');
  // The id is 1 to 9 digits, so std::stoi below cannot overflow an int. The suffix must be exactly
  // 8 characters, the width name_for pads to.
  if (dash == std::string_view::npos || dash == 0 || dash > 9 || unique.size() - dash - 1 != 8) return std::nullopt;
  const auto digits = [](std::string_view text, auto is_digit) {
    return std::all_of(text.begin(), text.end(), [&](char c) { return is_digit(static_cast<unsigned char>(c)); });
  };
  if (!digits(unique.substr(0, dash), ::isdigit) || !digits(unique.substr(dash + 1), ::isxdigit)) return std::nullopt;
  return std::stoi(std::string(unique.substr(0, dash)));
}

}  // namespace

std::expected<void, std::string> PartFile::remove_stale(const std::filesystem::path& folder) {
  // Stepped with an error code: the range-for's increment would throw on the
  // download thread.
  std::error_code ec;
  // Listing stops at the first error. That error is reported after the loop, and files already
  // handled stay handled.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<int> owner = part_file_owner(it->path().filename().native());
    // A file whose owner still runs is left alone, whichever process it is.
    if (owner && !platform::process_running(*owner)) platform::remove_file(it->path());
  }
  if (ec) return std::unexpected(fmt::format("{}: {}", path_text(folder), platform::os_error_text(ec.value())));
  return {};
}

std::filesystem::path PartFile::name_for(const std::filesystem::path& target) {
  // Only the low 32 bits of the random value are kept, zero-padded to 8 hex digits, so the owner
  // parser always finds 8 digits.
  const std::string unique = fmt::format("{}-{:08x}", platform::process_id(), platform::random_u64() & 0xffffffffu);
  return target.parent_path() / (target.stem().native() + "." + unique + ".part");
}

std::expected<PartFile, std::string> PartFile::create(const std::filesystem::path& path) {
  auto fd = platform::create_new_file(path, 0644);
  if (!fd) return std::unexpected(fmt::format("{}: {}", path_text(path), fd.error().text));
  return PartFile(path, std::move(*fd));
}

PartFile::PartFile(PartFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), placed_(other.placed_) {
  // Marking the source as placed keeps its destructor from deleting the file the new object now
  // owns.
  other.placed_ = true;  // the moved-from shell deletes nothing
}

PartFile::~PartFile() {
  // The descriptor is closed before the file is removed.
  fd_.reset();
  if (!placed_ && !path_.empty()) platform::remove_file(path_);  // a failure to delete is not reported
}

std::expected<void, std::string> PartFile::write(std::string_view bytes) {
  if (auto written = platform::write_all(fd_.get(), bytes); !written) {
    return std::unexpected(fmt::format("{}: {}", path_text(path_), written.error().error));
  }
  return {};
}

std::expected<void, std::string> PartFile::put_in_place(const std::filesystem::path& target) {
  if (auto placed = platform::sync_close_rename(fd_, path_, target); !placed) {
    return std::unexpected(fmt::format("{}: {}", path_text(target), placed.error().error.text));
  }
  // Set only after a successful rename. A failed one leaves the part file for the destructor to
  // delete.
  placed_ = true;
  return {};
}

}  // namespace trovik
