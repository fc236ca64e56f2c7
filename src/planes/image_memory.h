#pragma once

// Has every image the library makes from now on take its pixels from the platform's image
// memory (see platform/memory.h) rather than from the library's own allocator. Call once,
// before the first image is made.
void use_image_memory_for_pixels();
