#pragma once

#include <cstddef>

// Has the C library keep the memory the program frees for its next allocations, rather than
// handing it back to the system at once. Every image's buffers are tens of megabytes: returned
// and taken anew for each image, they cost page faults and zeroing every time, on every worker.
// The price is that the process keeps its largest image's worth of memory until it ends.
void keep_freed_memory_for_reuse();

// Memory for image pixels, which come in blocks of tens of megabytes: aligned for the image
// library's vector code and, where the system has them, advised to be backed by huge pages,
// which spare most of the page faults and address-translation misses of touching such a block.
// Returns nullptr when no memory is left; free_image_memory gives the block back.
[[nodiscard]] void* allocate_image_memory(std::size_t bytes);
void free_image_memory(void* block);
