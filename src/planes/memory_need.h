#pragma once

#include <cstdint>

// What of an image decides the memory splitting it takes, as its header tells before any of it
// is decoded.
struct DecodingCost {
  // The pixels decoded, and the private copy the image library reads; nothing for a kind whose
  // header planesplit does not read (WebP, BMP and the rest, named like a JPEG or a TIFF).
  std::uint64_t width = 0, height = 0;
  std::uint64_t copy_bytes = 0;
  std::uint64_t coefficient_bytes = 0;  // What a JPEG decoder keeps while it takes several scans.
  // Whether the decoded image may be turned into a second one (a JPEG's EXIF orientation, a
  // TIFF's Orientation).
  bool may_be_turned = false;
  // The buffer the library decodes a TIFF's strips or tiles into, one at a time.
  std::uint64_t block_buffer_bytes = 0;
  // The bits of a sample as stored, where a PNG's header tells them (a TIFF's are its own).
  unsigned sample_bits = 8;
};

// How the planes are encoded, which decides how large an encoded plane can grow beside its
// pixels: a JPEG's to about as large (noise, which no encoder shrinks, comes to 0.89 to 1.0 of
// them at the library's quality 95), reckoned as 1.25 of them; a TIFF's LZW to 1.5 of them (a
// 12-bit code for each byte that repeats nothing: noise comes to 1.37), and so may any other
// kind's.
enum class PlaneCoding { kJpeg, kOther };

// The most an encoded plane of `plane_bytes` of pixels is reckoned to take, as `coding` encodes
// it: room that is taken for it before it is encoded, so that its growth frees no blocks on the
// way.
[[nodiscard]] std::uint64_t encoded_plane_bytes(std::uint64_t plane_bytes, PlaneCoding coding);

// The most memory splitting the image takes at once, with `bytes_per_sample` bytes in each of
// its decoded samples (1; 2 or 4 with --keep-depth) and its planes encoded on `threads` threads,
// each but the one that splits it with a stack of `thread_stack` bytes of its own. With
//   image = width × height × 3 × bytes_per_sample   (the decoded colour image)
//   plane = width × height × bytes_per_sample
//   coded = encoded_plane_bytes(plane): 1.25 × plane for JPEG planes, 1.5 × plane for others
// it is the largest of its three stages:
//   decoding: copy + image + a plane (the decoders' own buffers) + the larger of the JPEG's
//             coefficients and, where the image may be turned, a second image and a plane,
//             + a TIFF's strip or tile buffer twice (libtiff's, and the library's beside it);
//   encoding: image + a plane (what decoding left free between the blocks) + a plane on each
//             thread + 3 × coded (the room of the three encoded planes);
//   writing:  6 × coded (those, and the planes again in the system's cache until they are
//             flushed, when the image's share ends);
// and for each thread beyond the first its stack and 8 MiB its encoder works in.
// Measured on 24-megapixel images of noise of every kind, which no encoder shrinks, the peak is
// 64 % to 90 % of it; on a smooth one, as photographs are, about half (docs/benchmarks.md).
[[nodiscard]] std::uint64_t memory_to_split(const DecodingCost& cost, unsigned bytes_per_sample,
                                            PlaneCoding coding, unsigned threads,
                                            std::uint64_t thread_stack);
