#pragma once
// Real third-party test data lives beside the project (../shared/fixtures);
// tests that need it skip with a clear message when it is absent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace trovik::testing {

// TROVIK_FIXTURES when set, else the folder the build was configured with.
std::filesystem::path fixtures_dir();

// The folder fixtures/<sub>, or an empty path when it is missing.
inline std::filesystem::path fixture_folder(const std::string& sub) {
  std::error_code ec;
  const auto p = fixtures_dir() / sub;
  return std::filesystem::is_directory(p, ec) ? p : std::filesystem::path{};
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace trovik::testing

// Skips the current test when fixtures/<sub> is absent; binds `var` to its path.
#define TROVIK_REQUIRE_FIXTURES(var, sub)                                                        \
  const std::filesystem::path var = ::trovik::testing::fixture_folder(sub);                     \
  if (var.empty())                                                                               \
    GTEST_SKIP() << "fixtures folder " << (::trovik::testing::fixtures_dir() / (sub)).string() \
                 << " is absent; set -DTROVIK_FIXTURES_DIR or TROVIK_FIXTURES to run this test"
