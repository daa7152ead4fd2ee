/*
 * Each settings test runs in a private folder. SetUp saves and clears five folder variables,
 * creates a fresh folder with mkdtemp, and points XDG_CONFIG_HOME and XDG_DATA_HOME into it.
 * TearDown restores the saved values and deletes the folder. The static helpers read files, file
 * modes and folder listings for assertions.
 */
#pragma once
// A temporary configuration and data folder for the settings tests: the
// folder variables point into a fresh temporary folder and are put back after.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace trovik::testing {

class SettingsEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    // All five are cleared, not just the two set below, so no platform lookup can reach the user's
    // real folders.
    for (const char* name : {"XDG_CONFIG_HOME", "APPDATA", "XDG_DATA_HOME", "LOCALAPPDATA", "XDG_STATE_HOME"}) {
      const char* value = std::getenv(name);
      // nullopt records "was unset" as distinct from "was empty", so TearDown can unset the
      // variable instead of setting it to "".
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "trovik-settings-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, hence the writable data(). If it fails, SetUp stops
    // before any variable points anywhere.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    std::error_code ec;
    // The error_code overload keeps a cleanup failure from throwing out of TearDown.
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path config() const { return root_ / "config" / "trovik"; }

  void write_config_file(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(config());
    // Creates the folders first, since a fresh root has none. Binary mode writes the bytes
    // unchanged, which the invalid-UTF-8 cases rely on.
    std::ofstream(config() / name, std::ios::binary) << text;
  }

  static std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  static unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // results compare directly with 0600 or 0700.
    return st.st_mode & 07777;
  }

  // The files of a folder, by name.
  static std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Sorted so that listings compare equal to fixed vectors whatever order the directory gives.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path root_;

 private:
  // The names point at the string literals in SetUp, which live for the whole program.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace trovik::testing
