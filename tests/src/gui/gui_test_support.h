#pragma once
// Support for the window tests: a private X server (Xvfb) for the whole test
// program, and an application whose frames the test scripts.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <SDL.h>

#include "src/gui/shell.h"

namespace trovik::test {

// The suppressions in lsan.supp beside this file, read at start-up into memory
// that outlives the leak check at exit.
inline const std::string* const kLsanSuppressions = [] {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "lsan.supp");
  return new std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}();

// Mesa unloads its GL driver when the X display closes, and what the driver
// still held then shows up as leaks of no known module. Kept loaded, the
// driver's memory stays reachable and nothing needs hiding.
inline void keep_gl_driver_loaded() {
  static bool done = false;
  if (std::exchange(done, true)) return;
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr)
          static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        return 0;
      },
      &drivers);
  for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Starts Xvfb on a display it picks itself (-displayfd), so that test programs
// run side by side never share one. It never resets: each test opens the
// display anew after the last one closed it, and a reset kills a client that
// arrives meanwhile. Without Xvfb an existing DISPLAY is used; without either
// the window tests skip.
class XvfbDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    if (auto display = start()) {
      ::setenv("DISPLAY", display->c_str(), 1);
      return;
    }
    const char* existing = std::getenv("DISPLAY");
    if (existing == nullptr || *existing == '\0')
      problem_ = "no X display: install xvfb (scripts/setup does) to run the window tests";
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  [[nodiscard]] const std::optional<std::string>& problem() const { return problem_; }

 private:
  std::optional<std::string> start() {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
      ::close(fds[0]);
      return std::nullopt;
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char c = 0;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(fds[0]);
    if (number.empty()) {
      TearDown();
      return std::nullopt;
    }
    return ":" + number;
  }

  pid_t pid_ = -1;
  std::optional<std::string> problem_;
};

inline XvfbDisplay* const kDisplay =
    static_cast<XvfbDisplay*>(::testing::AddGlobalTestEnvironment(new XvfbDisplay));

// The server outlives every test, and with it the pointer: a test that moves
// the real pointer would leave it over the next test's window. Each test
// starts with it where a fresh server puts it, in the middle of the screen.
inline void center_pointer() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
  SDL_Rect screen{};
  if (SDL_GetDisplayBounds(0, &screen) == 0) SDL_WarpMouseGlobal(screen.x + screen.w / 2, screen.y + screen.h / 2);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDisplay->problem()) GTEST_SKIP() << *kDisplay->problem();
    center_pointer();
  }
};

// An application whose two steps the test supplies; `frame` counts frames
// from 0. A watchdog closes the window when a test runs too long.
struct ScriptedApp {
  std::function<void(GuiContext&, int frame)> logic;
  std::function<void(GuiContext&, int frame)> ui;
  int frames = 0;
  std::atomic<bool> expired{false};
};

namespace detail {

class Proxy : public GuiApp {
 public:
  explicit Proxy(ScriptedApp& app) : app_(app) {}
  void logic(GuiContext& gui) override {
    if (app_.expired) {
      ADD_FAILURE() << "the test's watchdog closed the window";
      gui.send(CloseWindow{});
      return;
    }
    if (app_.logic) app_.logic(gui, app_.frames);
  }
  void ui(GuiContext& gui) override {
    if (app_.ui) app_.ui(gui, app_.frames);
    ++app_.frames;
  }

 private:
  ScriptedApp& app_;
};

}  // namespace detail

// Runs the shell until the app closes the window (or the watchdog does).
inline std::expected<void, std::string> run_scripted(ScriptedApp& app, const WindowDescription& window,
                                                     std::chrono::seconds limit = std::chrono::seconds(20)) {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  std::thread watchdog;
  auto result = run_gui("TROVIK", window, [&](GuiContext& gui) -> std::unique_ptr<GuiApp> {
    keep_gl_driver_loaded();
    watchdog = std::thread([&, wake = gui.wake_ui()] {
      std::unique_lock lock(mutex);
      if (!done_changed.wait_for(lock, limit, [&] { return done; })) {
        app.expired = true;
        wake();
      }
    });
    return std::make_unique<detail::Proxy>(app);
  });
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  done_changed.notify_all();
  if (watchdog.joinable()) watchdog.join();
  return result;
}

}  // namespace trovik::test

// Emitted although nothing here calls it: LeakSanitizer looks it up at exit.
extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions() {
  return trovik::test::kLsanSuppressions->c_str();
}
