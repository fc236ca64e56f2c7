#pragma once

#include <cstdint>

// What of an image decides the memory splitting it takes, as its header tells before any of it
// is decoded.
struct DecodingCost {
  // The pixels decoded, and the private copy the image library reads; nothing for a kind whose
  // header planesplit does not read (PNG, WebP and the rest, named like a JPEG or a TIFF).
  std::uint64_t width = 0, height = 0;
  std::uint64_t copy_bytes = 0;
  std::uint64_t coefficient_bytes = 0;  // What a JPEG decoder keeps while it takes several scans.
  // Whether the decoded image may be turned into a second one (a JPEG's EXIF orientation, a
  // TIFF's Orientation).
  bool may_be_turned = false;
};

// The most memory splitting the image takes at once, with `bytes_per_sample` bytes in each of
// its decoded samples (1; 2 or 4 with --keep-depth) and its planes encoded on `threads` threads,
// each with a stack of `thread_stack` bytes. With
//   image = width × height × 3 × bytes_per_sample   (the decoded colour image)
//   plane = width × height × bytes_per_sample
// it is the larger of its two stages:
//   decoding: copy + image + the larger of the JPEG's coefficients and, where the image may be
//             turned, a second image;
//   encoding: image + 2 planes on each thread (its plane, and its encoder's output as it grows)
//             + 3 encoded planes (each at most a plane, as an encoder of noise gives; the same
//             again in the system's cache until they are flushed, when the image's share ends),
// and the threads' stacks. Measured on 24-megapixel images of every kind, and on the benchmark's
// photographs, the peak is 54 % to 89 % of it (docs/benchmarks.md).
[[nodiscard]] std::uint64_t memory_to_split(const DecodingCost& cost, unsigned bytes_per_sample,
                                            unsigned threads, std::uint64_t thread_stack);
