#pragma once
// The C library's heap.

namespace trovik::platform {

// Hands the heap's free pages back to the system. A burst of large temporary
// buffers (building the glyph atlas) leaves free holes below data that stays,
// and the heap keeps them as the process's private memory until told.
void release_free_heap();

}  // namespace trovik::platform
