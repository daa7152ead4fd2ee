// libframe_counter.so: counts a window's frames from outside. Preloaded
// (LD_PRELOAD) into trovik or bare_window, it wraps SDL_GL_SwapWindow and,
// at most once a second, overwrites the file named by FRAME_COUNT_FILE with
// one line: the frames swapped so far and the CLOCK_MONOTONIC seconds of the
// last swap. scripts/measure-window reads it to get frames a second.

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

struct SDL_Window;

namespace {

using SwapFn = void (*)(SDL_Window*);

std::atomic<unsigned long long> frames{0};
double last_write = 0;
int fd = -2;  // -2: not opened yet, -1: no file

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void record() {
  const unsigned long long n = ++frames;
  if (fd == -2) {
    const char* path = std::getenv("FRAME_COUNT_FILE");
    fd = path != nullptr ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  }
  if (fd < 0) return;
  const double now = monotonic_seconds();
  if (now - last_write < 1.0 && n > 1) return;
  last_write = now;
  char line[64];
  // Fixed width, so that each write replaces the whole line.
  const int len = std::snprintf(line, sizeof line, "%20llu %20.6f\n", n, now);
  if (len > 0) (void)!pwrite(fd, line, static_cast<size_t>(len), 0);
}

}  // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
  static const auto real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
  if (real != nullptr) real(window);
  record();
}
