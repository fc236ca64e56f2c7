#include "platform/memory.h"

#include <cstdlib>

#ifdef _WIN32
#include <malloc.h>

namespace {
constexpr std::size_t kAlignment = 64;
}

// Windows' heap keeps freed blocks of its own accord, and gives large ones back.
void keep_freed_memory_for_reuse() {}

std::uint64_t memory_kept_for_reuse() { return 0; }

void give_kept_memory_back() {}

void* allocate_large_block(std::size_t bytes) { return _aligned_malloc(bytes, kAlignment); }

void free_large_block(void* block) { _aligned_free(block); }

#else
#include <malloc.h>
#include <sys/mman.h>

namespace {

constexpr std::size_t kAlignment = 64;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

void keep_freed_memory_for_reuse() {
  // Large blocks would otherwise be mapped and unmapped one by one, and a worker thread's own
  // arena maps every block too large for it; one arena served from the heap reuses them all.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

std::uint64_t memory_kept_for_reuse() { return mallinfo2().fordblks; }

void give_kept_memory_back() { malloc_trim(0); }

void* allocate_large_block(std::size_t bytes) {
  const bool huge = bytes >= kHugePage;
  const std::size_t size = huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage : bytes;
  void* block = nullptr;
  if (posix_memalign(&block, huge ? kHugePage : kAlignment, size) != 0) return nullptr;
  // Only advice: where huge pages are off, the block is served in ordinary pages.
  if (huge) madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void free_large_block(void* block) { std::free(block); }
#endif
