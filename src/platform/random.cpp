/*
 * Fills buffers from getrandom, looping until every byte is written, and builds 64-bit values on
 * top of it.
 */
#include "src/platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace trovik::platform {

void random_bytes(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Blocks only until the pool is first seeded, early in boot.
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A zero return would make no progress, so it is reported as EIO and aborts like any other
    // failure.
    const int err = n < 0 ? errno : EIO;
    std::fprintf(stderr, "trovik: the system gave no random bytes: %s\n", std::strerror(err));
    std::abort();
  }
}

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  random_bytes(std::as_writable_bytes(std::span(&value, 1)));
  return value;
}

}  // namespace trovik::platform
