#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

// What an encoded image's own structure tells before any of it is decoded: its kind, how much of
// its file decoding reads, how many passes over the image it asks for, and what a TIFF's samples
// are. Read with a few small reads; a file that is damaged or cut short gives what can be read of
// it, and the image library then tells what is wrong in its own words.

enum class ImageKind { kJpeg, kTiff, kOther };

// The bytes at the start of a file that tell a JPEG and a TIFF (classic or BigTIFF).
inline constexpr std::size_t kKindBytes = 4;

// The kind that the first bytes of a file announce.
[[nodiscard]] ImageKind image_kind(std::string_view first_bytes);

// A stretch of a file: `length` bytes from `at`.
struct ByteRange {
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  [[nodiscard]] std::uint64_t end() const { return at + length; }
};

// What an image's header claims, weighed against the data behind it.
struct ImageClaim {
  // The pixels claimed, 0 by 0 where the header says nothing (for a TIFF in tiles, every tile
  // whole).
  std::uint64_t width = 0, height = 0;
  // The bytes of encoded image data the file holds, and the fewest bytes that could encode the
  // pixels claimed: 0 where the coding is bound by nothing useful.
  std::uint64_t data_bytes = 0, least_data_bytes = 0;
};

// What reading a TIFF's first image reads, and what its directory claims of it.
struct TiffFirstImage {
  // The parts read, in file order and joined where they nearly touch: the header, the first
  // directory with the values it points at, and the strips or tiles of that image (the JPEG
  // stream and tables of an old-style JPEG TIFF too). Other pages and whatever follows the image
  // are left out. Where libtiff would work the strips' sizes out for itself, from the image's
  // size or the file's, because they are missing or cannot be right, the whole file is one part.
  // Never past the size the file had when it was opened.
  std::vector<ByteRange> parts;
  // The image data is the bytes of the file the strips or tiles cover, each counted once (strips
  // may share their bytes), or the whole file where libtiff looks for them itself. Its least size
  // follows from the most a codec can expand its data to: 1 : 1 uncompressed, 64 : 1 for PackBits
  // (two bytes give at most 128), 1032 : 1 for Deflate (two bits give at most a match of 258
  // bytes), 2560 : 1 for LZW (a code of n bits stands for at most 2^n - 257 bytes, and codes are 9
  // to 12 bits). The others (JPEG, CCITT, LZMA, Zstd, ...) are bound by nothing here. Only the
  // first sample of a pixel counts where YCbCr colour can be subsampled.
  ImageClaim claim;
};

[[nodiscard]] TiffFirstImage tiff_first_image(const file_system::ReadableFile& file);

// The values of the SampleFormat tag.
inline constexpr std::uint64_t kUnsignedSamples = 1, kSignedSamples = 2, kFloatingPointSamples = 3;
// Two values of the Photometric tag.
inline constexpr std::uint64_t kRgbPhotometric = 2, kPalettePhotometric = 3;

// What a TIFF's first directory says of its samples, where a tag is missing as libtiff takes it.
struct TiffSamples {
  std::uint64_t bits = 1;                    // BitsPerSample, of the first sample.
  std::uint64_t format = kUnsignedSamples;   // SampleFormat, of the first sample.
  std::optional<std::uint64_t> photometric;  // How the samples make a colour; no default.
  bool separate_planes = false;              // PlanarConfig 2: each sample in a plane of its own.
};

// Nothing for a file that is no TIFF or whose first directory cannot be read whole.
[[nodiscard]] std::optional<TiffSamples> tiff_samples(const file_system::ReadableFile& file);

// What a TIFF's first directory says of the way its rows and columns are to be shown, and where
// it says it.
struct TiffOrientation {
  std::uint64_t value = 1;  // The Orientation tag: 1 is rows from the top, columns from the left.
  std::uint64_t at = 0;     // Where the file holds that value,
  std::string upright;      // as these bytes would say 1 there.
  bool tiled = false;       // Whether the image is stored in tiles rather than strips.
};

// Nothing for a file that is no TIFF or whose first directory has no Orientation tag.
[[nodiscard]] std::optional<TiffOrientation> tiff_orientation(
    const file_system::ReadableFile& file);

// What walking a JPEG's markers tells.
struct JpegLayout {
  // The scans the decoder would work through, counted no further than the limit + 1: every scan
  // of a progressive JPEG or of one whose components come in separate scans, which can repeat
  // without end; one for an ordinary JPEG, whose decoder takes no second scan.
  unsigned scans = 0;
  // Just past the end-of-image marker, where the decoder stops reading; the file's size (when it
  // was opened) where no such marker comes.
  std::uint64_t end = 0;
  // What the frame header claims, and the bytes of entropy-coded data in the scans counted. The
  // least data of a whole image: every block of every component needs at least a bit for its DC
  // value and, in a Huffman-coded sequential JPEG, one to end the block (a progressive JPEG's AC
  // scans can end any run of blocks with one code). Arithmetic coding and lossless frames can go
  // below a bit a block: their least is 0.
  ImageClaim claim;
};

[[nodiscard]] JpegLayout jpeg_layout(const file_system::ReadableFile& file, unsigned scan_limit);
