#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

// What an encoded image's own structure tells before any of it is decoded: its kind, how much of
// a JPEG decoding reads and how many passes over the image it asks for (a TIFF's is read by
// libtiff itself: see tiff_reading.h). Read with a few small reads; a file that is damaged or
// cut short gives what can be read of it, and the image library then tells what is wrong in its
// own words.

enum class ImageKind { kJpeg, kTiff, kOther };

// The bytes at the start of a file that tell a JPEG and a TIFF (classic or BigTIFF), and the size
// of a PNG, a BMP or a WebP.
inline constexpr std::size_t kKindBytes = 32;

// The kind that the first bytes of a file announce.
[[nodiscard]] ImageKind image_kind(std::string_view first_bytes);

// The width and height, and the bits of a sample, that the header of a PNG, a BMP or a WebP
// gives, from the first kKindBytes of its file; nothing for a file that begins as none of them.
// Such files, named like a JPEG or a TIFF, are split too.
struct PixelSize {
  std::uint64_t width = 0, height = 0;
  unsigned bits = 8;
};
[[nodiscard]] std::optional<PixelSize> other_image_size(std::string_view first_bytes);

// A stretch of a file: `length` bytes from `at`.
struct ByteRange {
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  [[nodiscard]] std::uint64_t end() const { return at + length; }
};

// a + b, or the largest value where that does not fit.
[[nodiscard]] inline std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// a * b, or the largest value where that does not fit.
[[nodiscard]] inline std::uint64_t saturated_product(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// whole / part rounded up; 0 for no part.
[[nodiscard]] inline std::uint64_t divided_up(std::uint64_t whole, std::uint64_t part) {
  return part == 0 ? 0 : whole / part + (whole % part != 0 ? 1 : 0);
}

// What an image's header claims, weighed against the data behind it.
struct ImageClaim {
  // The pixels claimed, 0 by 0 where the header says nothing (for a TIFF in tiles, every tile
  // whole).
  std::uint64_t width = 0, height = 0;
  // The bytes of encoded image data the file holds, and the fewest bytes that could encode the
  // pixels claimed: 0 where the coding is bound by nothing useful.
  std::uint64_t data_bytes = 0, least_data_bytes = 0;
};

// What walking a JPEG's markers tells.
struct JpegLayout {
  // The scans the decoder would work through, counted no further than the limit + 1: every scan
  // of a progressive JPEG or of one whose components come in separate scans, which can repeat
  // without end; one for an ordinary JPEG, whose decoder takes no second scan.
  unsigned scans = 0;
  // Just past the end-of-image marker, where the decoder stops reading; the file's size (when it
  // was opened) where no such marker comes.
  std::uint64_t end = 0;
  // Whether the marker came: where it did not, a decoder reads on as far as the file goes.
  bool ends_in_file = false;
  // What the frame header claims, and the bytes of entropy-coded data in the scans counted. The
  // least data of a whole image: every block of every component needs at least a bit for its DC
  // value and, in a Huffman-coded sequential JPEG, one to end the block (a progressive JPEG's AC
  // scans can end any run of blocks with one code). Arithmetic coding and lossless frames can go
  // below a bit a block: their least is 0.
  ImageClaim claim;
  // What the decoder keeps of every block of every component while it works through more than
  // one scan; 0 for a JPEG of one scan, decoded as it is read.
  std::uint64_t coefficient_bytes = 0;
  // Whether the file ends, its markers sound as far as they go, before any of its image data: a
  // photograph cut short in its headers (its EXIF, its tables) or just after a scan's header.
  bool cut_before_its_data = false;
};

[[nodiscard]] JpegLayout jpeg_layout(const file_system::ReadableFile& file, unsigned scan_limit);
