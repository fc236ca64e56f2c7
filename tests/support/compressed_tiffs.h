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

// Writes `image` (eight-bit blue-green-red) to `file` as an uncompressed TIFF in square tiles of
// `tile` pixels a side, as tiffcp -t writes it.
void write_tiled_tiff(const std::filesystem::path& file, const cv::Mat& image, int tile);
