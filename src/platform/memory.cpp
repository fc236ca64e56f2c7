#include "platform/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void return_large_blocks_on_free() {
#if defined(__GLIBC__)
  // Blocks from 1 MiB up get their own mapping, unmapped when freed; setting the threshold
  // also stops glibc from raising it as large blocks come and go.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}
