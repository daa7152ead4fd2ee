#pragma once
// A fresh folder under the system's temporary folder, removed with all it
// holds when the test is done.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace trovik::testing {

class TempDir {
 public:
  // The folder's name starts "trovik-{what}-".
  explicit TempDir(std::string_view what = "test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("trovik-" + std::string(what) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(std::string_view sub) const { return path_ / sub; }

 private:
  std::filesystem::path path_;
};

}  // namespace trovik::testing
