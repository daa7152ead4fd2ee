#pragma once
// Small helpers for these tests: a temporary folder, environment variables set
// for one test, fake executables and counts of our threads and descriptors.

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace trovik::testing {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/trovik-conn-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nothing, unsets) a variable and restores it afterwards.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A shell script that writes its name and arguments, one a line, to the file
// named by $TROVIK_TEST_RECORD (atomically, through a rename), then exits
// with `code`.
inline std::filesystem::path fake_program(const std::filesystem::path& dir, const std::string& name, int code = 0) {
  const auto path = dir / name;
  write_text(path, "#!/bin/sh\n"
                   "PATH=/usr/bin:/bin\n"
                   "printf '%s\\n' \"${0##*/}\" \"$@\" > \"$TROVIK_TEST_RECORD.part\"\n"
                   "mv \"$TROVIK_TEST_RECORD.part\" \"$TROVIK_TEST_RECORD\"\n"
                   "exit " + std::to_string(code) + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// The lines of the record file once it exists (bounded wait), else nothing.
inline std::optional<std::vector<std::string>> wait_for_record(const std::filesystem::path& record,
                                                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(record)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<std::string> lines;
  std::istringstream in(read_text(record));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::size_t count_entries(const char* folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}
inline std::size_t thread_count() { return count_entries("/proc/self/task"); }
inline std::size_t fd_count() { return count_entries("/proc/self/fd"); }

// The count once it has stayed the same for 50 ms (at most about 2 s).
inline std::size_t settled(std::size_t (*count)()) {
  std::size_t last = count();
  int same = 0;
  for (int i = 0; i < 200 && same < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t now = count();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

}  // namespace trovik::testing
