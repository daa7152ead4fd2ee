#pragma once
// How much the process's heap holds, for tests that bound what a part keeps.
// Live bytes rather than resident memory: the figure does not move with the
// allocator's caching or with what the system swaps out on a busy machine.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace trovik::testing {

// Bytes handed out by the heap and not yet freed, over every thread.
inline std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers bring their own allocator, which the C library's figures
  // do not see.
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace trovik::testing
