#pragma once
// A whole application object built the way the shell builds it, in a sealed
// environment: home, configuration, data and state folders, PATH and the
// multiplexer's socket path all point into a fresh temporary folder, and every
// variable is put back afterwards. Settings never reach the real home.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/shade/app.h"
#include "tests/src/shade/app_rig.h"
#include "tests/src/shade/fake_host.h"

namespace trovik::testing {

class AppEnv {
 public:
  AppEnv() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "trovik-app-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = tmpl;
    for (const char* dir : {"home", "config", "data", "state", "bin", "run"}) {
      std::filesystem::create_directories(root_ / dir);
    }
    set("HOME", root_ / "home");
    set("XDG_CONFIG_HOME", root_ / "config");
    set("XDG_DATA_HOME", root_ / "data");
    set("XDG_STATE_HOME", root_ / "state");
    set("PATH", bin());
    set("TAVRO_SOCKET_PATH", socket_path());
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE", "TAVRO_SESSION", "TAVRO_INSTALL_DIR",
                             "CLAUDE_CONFIG_DIR", "CODEX_HOME", "TROVIK_DEBUG"}) {
      unset(name);
    }
  }
  ~AppEnv() {
    // Put back in reverse order, so a variable set twice ends as it began.
    while (!vars_.empty()) vars_.pop_back();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  AppEnv(const AppEnv&) = delete;
  AppEnv& operator=(const AppEnv&) = delete;

  void set(const char* name, const std::filesystem::path& value) {
    vars_.push_back(std::make_unique<ScopedEnv>(name, value.string()));
  }
  void unset(const char* name) { vars_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt)); }

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  // The only PATH folder.
  [[nodiscard]] std::filesystem::path bin() const { return root_ / "bin"; }
  // TAVRO_SOCKET_PATH: nothing listens there until a test links a socket to it.
  [[nodiscard]] std::filesystem::path socket_path() const { return root_ / "run" / "tavro.sock"; }
  [[nodiscard]] std::filesystem::path config() const { return root_ / "config" / "trovik"; }

  // An executable file named tavro in the PATH folder.
  [[nodiscard]] std::filesystem::path put_tavro_exe() const {
    const auto exe = bin() / "tavro";
    std::ofstream(exe) << "#!/bin/sh\nexit 0\n";
    ::chmod(exe.c_str(), 0755);
    return exe;
  }
  void remove_tavro_exe() const { std::filesystem::remove(bin() / "tavro"); }

 private:
  std::filesystem::path root_;
  std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

// Runs frames, 50 ms of GUI time apart, until `done` holds; false when it
// still does not after `limit` of real time. After the first frame, each one
// waits for the window to be woken, as the real loop would.
inline bool frames_until(ShadeApp& app, FakeHost& host, const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Counted before the frame: a wake during it calls for another one.
    const int seen = host.wakes();
    host.next_frame(host.time + 0.05);
    shade_logic(app, host);
    if (done()) return true;
    // What the feeds send comes with a wake; a frame without one would hide
    // a worker that forgot to wake the window.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero() || !host.wait_for_wake(seen, left)) return false;
  }
}

// One frame at GUI time `t`.
inline void frame_at(ShadeApp& app, FakeHost& host, double t) {
  host.next_frame(t);
  shade_logic(app, host);
}

}  // namespace trovik::testing
