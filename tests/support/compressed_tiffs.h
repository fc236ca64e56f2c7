#pragma once

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// One way a TIFF's image data can be compressed, among those Debian's libtiff reads.
struct TiffCompression {
  std::string name;  // Also the fixture file's name, without ".tif".
  int code;          // The Compression tag's value.
  bool bilevel;      // A codec for black-and-white images only.
  double tolerance;  // How far a decoded sample may be from the source's: lossy codecs.
  bool big = false;  // A BigTIFF, whose offsets take eight bytes.
};

// Every compression a TIFF from a camera, scanner or image program is likely to carry: LZW,
// Deflate, PackBits, JPEG, old-style JPEG, LZMA, Zstd, WebP, LERC, JBIG and CCITT Group 4; and
// LZW in a BigTIFF, as whole-slide scanners write it.
[[nodiscard]] const std::vector<TiffCompression>& tiff_compressions();

// Writes `image` (eight-bit blue-green-red) to `file` as a TIFF compressed by `compression`,
// thresholded to black and white for a bilevel codec. Returns the image it holds.
cv::Mat write_compressed_tiff(const std::filesystem::path& file, const cv::Mat& image,
                              const TiffCompression& compression);

// How a TIFF's pixels are made of samples: grey (black is zero), red-green-blue, the same with
// an alpha sample, or an index into a palette of colours.
enum class TiffColour { kGrey, kRgb, kRgba, kPalette };

// The SampleFormat tag's values.
enum class TiffSampleFormat { kUnsigned = 1, kSigned = 2, kFloatingPoint = 3 };

struct TiffSampleKind {
  int bits;  // Per sample: 1 to 64, floating point 16, 32 or 64, a palette's indices up to 16.
  TiffSampleFormat format;
  TiffColour colour;
};

// The Compression tag's values of the codecs 16-bit TIFFs are most often stored with.
enum TiffCodec : int {
  kUncompressedTiff = 1,
  kLzwTiff = 5,
  kDeflateTiff = 8,
  kPackBitsTiff = 32773,
  kZstdTiff = 50000
};

// How a TIFF's image data is laid out and what its directory says of it.
struct TiffLayout {
  int tile = 0;  // Square tiles of this many pixels a side, as tiffcp -t writes them; 0 for strips.
  int compression = kUncompressedTiff;  // The Compression tag's value.
  int orientation = 1;                  // The Orientation tag's value.
  bool separate_planes = false;  // Each sample in strips of its own (PlanarConfig 2); not tiled.
};

// Writes `image` (blue-green-red, of 8 or 16 bits) to `file` as an RGB TIFF laid out as `layout`
// says.
void write_laid_out_tiff(const std::filesystem::path& file, const cv::Mat& image,
                         const TiffLayout& layout);

// Writes to `file` an RGB TIFF laid out as `layout` says (not in separate planes) whose directory
// claims `width` x `height` pixels, but whose every strip or tile holds 64 bytes of samples,
// compressed: a header that claims far more than its data holds.
void write_tiff_claiming(const std::filesystem::path& file, int width, int height,
                         const TiffLayout& layout);

// Writes into `folder`, under names that begin with `prefix`, images that the image library has
// been seen to read differently when it is handed them in other ways (from memory rather than
// from a file): a JPEG cut short, a progressive JPEG, uncompressed TIFFs in tiles of 16 and 48
// pixels, a Deflate TIFF in tiles of 32, and a 16-bit TIFF.
void write_images_for_every_road(const std::filesystem::path& folder, const std::string& prefix);

// Writes `samples` (16-bit unsigned blue-green-red) to `file` as a 16-bit TIFF of `colour`
// (grey from the green channel; alpha varying across the image, unassociated) compressed with
// the Compression tag's value `compression`. Returns what each plane must hold: the samples of
// red, green and blue as stored, grey three times over.
cv::Mat write_16_bit_tiff(const std::filesystem::path& file, const cv::Mat& samples,
                          TiffColour colour, int compression);

// Writes `image` (eight-bit blue-green-red) to `file` as an uncompressed big-endian TIFF of
// `kind`, grey and palette indices taken from its green channel. Integer samples are scaled to
// their range, signed ones keeping the unsigned value's bits, so that the brighter half of the
// image is negative; floating-point samples are fractions of 1; alpha is opaque. The palette
// gives each index's eight-bit value c as red c, green 255 - c, blue c / 2. Returns the image
// it holds: each sample scaled back to eight bits, a palette's indices as their colours.
cv::Mat write_tiff_of_kind(const std::filesystem::path& file, const cv::Mat& image,
                           const TiffSampleKind& kind);
