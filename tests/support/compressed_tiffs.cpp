#include "support/compressed_tiffs.h"

#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "support/images.h"
#include "support/temp_folder.h"

namespace {

constexpr int kOldStyleJpeg = 6;

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

void check(int result, const std::string& what) {
  if (result != 1) throw std::runtime_error("libtiff cannot " + what);
}

cv::Mat black_and_white(const cv::Mat& image) {
  cv::Mat green, bilevel;
  cv::extractChannel(image, green, 1);
  cv::compare(green, 127, bilevel, cv::CMP_GT);
  return bilevel;
}

// Bilevel images in one strip, as fax and JBIG files have them; others in strips of 16 rows,
// which JPEG's blocks divide.
int rows_per_strip_of(const cv::Mat& image, const TiffCompression& compression) {
  return compression.bilevel ? image.rows : 16;
}

void set_layout(TIFF* tiff, const cv::Mat& image, const TiffCompression& compression) {
  check(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.cols), "set the width");
  check(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.rows), "set the height");
  check(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "interleave samples");
  check(TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression.code), "take " + compression.name);
  if (compression.bilevel) {
    check(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1), "set one bit");
    check(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1), "set one sample");
    check(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK), "set black is zero");
    check(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip_of(image, compression)),
          "set the strips");
    return;
  }
  check(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8), "set eight bits");
  check(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3), "set three samples");
  check(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB), "set RGB");
  check(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip_of(image, compression)),
        "set the strips");
  // Cameras and image programs pair the dictionary codecs with the horizontal predictor.
  if (compression.code == COMPRESSION_LZW || compression.code == COMPRESSION_ADOBE_DEFLATE ||
      compression.code == COMPRESSION_LZMA || compression.code == COMPRESSION_ZSTD) {
    check(TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL), "set the predictor");
  }
  if (compression.code == COMPRESSION_WEBP) {
    check(TIFFSetField(tiff, TIFFTAG_WEBP_LOSSLESS, 1), "set lossless WebP");
  }
}

// Rows as libtiff wants them: red-green-blue samples, or eight black-and-white pixels a byte.
cv::Mat rows_to_store(const cv::Mat& image, bool bilevel) {
  if (!bilevel) {
    cv::Mat rgb(image.size(), image.type());
    const int blue_green_red_to_red_green_blue[] = {0, 2, 1, 1, 2, 0};
    cv::mixChannels(&image, 1, &rgb, 1, blue_green_red_to_red_green_blue, 3);
    return rgb;
  }
  cv::Mat packed(image.rows, (image.cols + 7) / 8, CV_8UC1, cv::Scalar(0));
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      if (image.at<uchar>(y, x) != 0) packed.at<uchar>(y, x / 8) |= 0x80 >> (x % 8);
    }
  }
  return packed;
}

void write_with_libtiff(const std::filesystem::path& file, const cv::Mat& image,
                        const TiffCompression& compression) {
  const std::unique_ptr<TIFF, TiffCloser> tiff(
      TIFFOpen(file.string().c_str(), compression.big ? "w8" : "w"));
  if (!tiff) throw std::runtime_error("libtiff cannot create " + file.string());
  set_layout(tiff.get(), image, compression);
  const cv::Mat rows = rows_to_store(image, compression.bilevel);
  // Strip by strip: the JBIG codec encodes whole strips only.
  const int rows_per_strip = rows_per_strip_of(image, compression);
  for (int first = 0; first < rows.rows; first += rows_per_strip) {
    const int count = std::min(rows_per_strip, rows.rows - first);
    const tmsize_t written = TIFFWriteEncodedStrip(
        tiff.get(), static_cast<uint32_t>(first / rows_per_strip),
        const_cast<uchar*>(rows.ptr(first)), static_cast<tmsize_t>(count * rows.step[0]));
    check(written < 0 ? 0 : 1, "write a strip of " + compression.name);
  }
}

}  // namespace

const std::vector<TiffCompression>& tiff_compressions() {
  static const std::vector<TiffCompression> compressions = {
      {"lzw", COMPRESSION_LZW, false, 0},
      {"deflate", COMPRESSION_ADOBE_DEFLATE, false, 0},
      {"packbits", COMPRESSION_PACKBITS, false, 0},
      {"jpeg", COMPRESSION_JPEG, false, 24},
      {"old-style-jpeg", kOldStyleJpeg, false, 24},
      {"lzma", COMPRESSION_LZMA, false, 0},
      {"zstd", COMPRESSION_ZSTD, false, 0},
      {"webp", COMPRESSION_WEBP, false, 0},
      {"lerc", COMPRESSION_LERC, false, 0},
      {"jbig", COMPRESSION_JBIG, true, 0},
      {"ccitt-group4", COMPRESSION_CCITTFAX4, true, 0},
      {"bigtiff-lzw", COMPRESSION_LZW, false, 0, true},
  };
  return compressions;
}

cv::Mat write_compressed_tiff(const std::filesystem::path& file, const cv::Mat& image,
                              const TiffCompression& compression) {
  if (compression.code == kOldStyleJpeg) {
    write_file(file, old_style_jpeg_tiff(encoded(image, ".jpg"), image.cols, image.rows));
    return image;
  }
  if (!compression.bilevel) {
    write_with_libtiff(file, image, compression);
    return image;
  }
  const cv::Mat bilevel = black_and_white(image);
  write_with_libtiff(file, bilevel, compression);
  cv::Mat as_colour;
  cv::merge(std::vector<cv::Mat>{bilevel, bilevel, bilevel}, as_colour);
  return as_colour;
}

void write_tiled_tiff(const std::filesystem::path& file, const cv::Mat& image, int tile) {
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(file.string().c_str(), "w"));
  if (!tiff) throw std::runtime_error("libtiff cannot create " + file.string());
  TIFF* out = tiff.get();
  check(TIFFSetField(out, TIFFTAG_IMAGEWIDTH, image.cols), "set the width");
  check(TIFFSetField(out, TIFFTAG_IMAGELENGTH, image.rows), "set the height");
  check(TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "interleave samples");
  check(TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_NONE), "leave it uncompressed");
  check(TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8), "set eight bits");
  check(TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3), "set three samples");
  check(TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB), "set RGB");
  check(TIFFSetField(out, TIFFTAG_TILEWIDTH, tile), "set the tiles' width");
  check(TIFFSetField(out, TIFFTAG_TILELENGTH, tile), "set the tiles' length");
  const cv::Mat rows = rows_to_store(image, false);
  std::vector<uchar> pixels(static_cast<std::size_t>(tile) * tile * 3);
  for (int y = 0; y < rows.rows; y += tile) {
    for (int x = 0; x < rows.cols; x += tile) {
      std::fill(pixels.begin(), pixels.end(), 0);
      for (int row = 0; row < tile && y + row < rows.rows; ++row) {
        const int width = std::min(tile, rows.cols - x);
        std::copy_n(rows.ptr(y + row) + x * 3, width * 3,
                    pixels.begin() + static_cast<std::ptrdiff_t>(row) * tile * 3);
      }
      const tmsize_t written = TIFFWriteEncodedTile(
          out, TIFFComputeTile(out, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0),
          pixels.data(), static_cast<tmsize_t>(pixels.size()));
      check(written < 0 ? 0 : 1, "write a tile");
    }
  }
}
