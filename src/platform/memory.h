#pragma once

// Has the C library keep the memory the program frees for its next allocations, rather than
// handing it back to the system at once. Every image's buffers are tens of megabytes: returned
// and taken anew for each image, they cost page faults and zeroing every time, on every worker.
// The price is that the process keeps its largest image's worth of memory until it ends.
void keep_freed_memory_for_reuse();
