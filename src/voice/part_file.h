#pragma once
// The file a download is written to before it is known to be whole: its name
// is unique to this process and download, it is created new (never an
// existing file, never through a planted link), and it is deleted unless it
// was put in place.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/platform/fd.h"

namespace trovik {

class PartFile {
 public:
  // "{stem}.{pid}-{random}.part" beside `target`.
  [[nodiscard]] static std::filesystem::path name_for(const std::filesystem::path& target);
  // Deletes the part files in `folder` whose process no longer runs: a
  // download that was killed leaves its part file behind. A folder that
  // cannot be listed, at its start or part way, is an error reading
  // "{folder}: {system message}"; a file that cannot be deleted is not.
  [[nodiscard]] static std::expected<void, std::string> remove_stale(const std::filesystem::path& folder);
  // Creates the file exclusively. The error reads "{path}: {system message}".
  [[nodiscard]] static std::expected<PartFile, std::string> create(const std::filesystem::path& path);

  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&&) = delete;
  PartFile(const PartFile&) = delete;
  ~PartFile();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::expected<void, std::string> write(std::string_view bytes);
  // Flushes the data to the disk, closes, and renames the file to `target`,
  // replacing what is there. The error reads "{target}: {system message}".
  [[nodiscard]] std::expected<void, std::string> put_in_place(const std::filesystem::path& target);

 private:
  PartFile(std::filesystem::path path, platform::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  platform::UniqueFd fd_;
  bool placed_ = false;
};

}  // namespace trovik
