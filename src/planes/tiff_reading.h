#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "planes/image_structure.h"
#include "platform/file_system.h"

// What a TIFF's first image is, as libtiff, the library that decodes it, reads it: so that what
// planesplit weighs, copies and turns can never differ from what decoding then reads.

// The values of the SampleFormat tag.
inline constexpr std::uint64_t kUnsignedSamples = 1, kSignedSamples = 2, kFloatingPointSamples = 3;
// Two values of the Photometric tag.
inline constexpr std::uint64_t kRgbPhotometric = 2, kPalettePhotometric = 3;

// What the first directory says of the samples, a missing tag taken as libtiff takes it.
struct TiffSamples {
  std::uint64_t bits = 1;                    // BitsPerSample.
  std::uint64_t format = kUnsignedSamples;   // SampleFormat.
  std::optional<std::uint64_t> photometric;  // How the samples make a colour; no default.
  bool separate_planes = false;              // PlanarConfig 2: each sample in a plane of its own.
};

// What the first directory says of the way its rows and columns are to be shown, and where in
// the file it says it.
struct TiffOrientation {
  std::uint64_t value = 1;  // The Orientation tag: 1 is rows from the top, columns from the left.
  std::uint64_t at = 0;     // Where the file holds that value,
  std::string upright;      // as these bytes would say 1 there.
  bool tiled = false;       // Whether the image is stored in tiles rather than strips.
  // Whether that value lies within the image's strips or tiles, where writing 1 in its place
  // could change the pixels decoded.
  bool in_image_data = false;

  // Whether the image library, turning the image itself as the tag says, would turn it wrongly:
  // it mirrors a TIFF in tiles left and right tile by tile, each in its own place.
  [[nodiscard]] bool library_turns_wrongly() const {
    return tiled && (value == 2 || value == 3 || value == 6 || value == 7);
  }
};

struct TiffFirstImage {
  // Whether libtiff could read the first directory. Where it could not, `parts` are the bytes it
  // read in trying, and the image library, which reads the same bytes, says what is wrong.
  bool read = false;
  // The parts decoding reads, in file order and joined where they nearly touch, never past the
  // size the file had when it was opened: every byte libtiff read for the header and the first
  // directory with the values it points at, and the strips or tiles it names (where the
  // directory's sizes are missing or cannot be right, libtiff's own estimate of them). Other
  // pages and whatever follows are left out. An old-style JPEG TIFF, whose reader looks for its
  // stream on its own, is read whole.
  std::vector<ByteRange> parts;
  // The image's own size, as the image library checks it against its limits.
  std::uint64_t width = 0, height = 0;
  // The image data is the bytes of the file the strips or tiles cover, each counted once (strips
  // may share their bytes), or the whole file for an old-style JPEG. Its least size follows from
  // the most a codec can expand its data to: 1 : 1 uncompressed, 64 : 1 for PackBits (two bytes
  // give at most 128), 1032 : 1 for Deflate (two bits give at most a match of 258 bytes), 2560 : 1
  // for LZW (a code of n bits stands for at most 2^n - 257 bytes, and codes are 9 to 12 bits).
  // The others (JPEG, CCITT, LZMA, Zstd, ...) are bound by nothing here. Only the first sample of
  // a pixel counts where YCbCr colour can be subsampled; tiles count whole, as decoding fills them.
  ImageClaim claim;
  TiffSamples samples;
  // The buffer the image library decodes each strip or tile into: its pixels at the file's own
  // samples, or at 4 bytes a pixel where libtiff turns them into RGBA for it.
  std::uint64_t block_buffer_bytes = 0;
  // Where libtiff takes an Orientation tag (one whole number).
  std::optional<TiffOrientation> orientation;
  // The formats of the errors and warnings libtiff reported reading the directory: a value it
  // could not take and set aside (an Orientation of 0, a tag of no known type). The image
  // library's reading of the same directory meets them again, and they say nothing of the image
  // data.
  std::vector<std::string> directory_messages;
};

// Opens `file` with libtiff over this program's own reads of it (never mapped, its messages kept
// off standard error) and reads its first directory, once.
[[nodiscard]] TiffFirstImage tiff_first_image(const file_system::ReadableFile& file);

// Why libtiff cannot decode a strip or tile of `file`'s first image, in its words about that one
// (empty where it said nothing); nothing where it decodes them all. Where it complained while the
// image library decoded them, it may have gone on past one it could not decode, as the library
// does, or have met what it makes good (a byte count it limits, a line it pads): this tells the
// two apart, at the cost of decoding the image again, one strip or tile at a time.
[[nodiscard]] std::optional<std::string> tiff_data_fault(const file_system::ReadableFile& file);
