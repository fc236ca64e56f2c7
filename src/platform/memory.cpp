#include "platform/memory.h"

#include <malloc.h>

void keep_freed_memory_for_reuse() {
  // Large blocks would otherwise be mapped and unmapped one by one, and a worker thread's own
  // arena maps every block too large for it; one arena served from the heap reuses them all.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}
