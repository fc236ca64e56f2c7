#pragma once

#include <cstddef>
#include <cstdint>

// Has the C library keep the memory the program frees for its next allocations, rather than
// handing it back to the system at once. Blocks of tens of megabytes, returned and taken anew
// for each piece of work, cost page faults and zeroing every time, on every thread. The price
// is that the process keeps its largest piece of work's memory until it ends.
void keep_freed_memory_for_reuse();

// The memory the program freed that the C library keeps for its next allocations, in bytes; 0
// where it is not told.
[[nodiscard]] std::uint64_t memory_kept_for_reuse();

// Gives the memory kept for reuse back to the system, where it is wanted elsewhere: under a
// memory limit it counts as the process's own.
void give_kept_memory_back();

// A block of memory of up to tens of megabytes, aligned for vector code and, where the system
// has them, advised to be backed by huge pages, which spare most of the page faults and
// address-translation misses of touching such a block. Returns nullptr when no memory is
// left; free_large_block gives the block back.
[[nodiscard]] void* allocate_large_block(std::size_t bytes);
void free_large_block(void* block);
