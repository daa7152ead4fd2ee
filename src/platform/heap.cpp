/*
 * Hands the heap's free memory back to the system, ignoring whether any was.
 */
#include "src/platform/heap.h"

#include <malloc.h>

namespace trovik::platform {

void release_free_heap() { (void)malloc_trim(0); }

}  // namespace trovik::platform
