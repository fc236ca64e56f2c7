/*
 * Writes small TIFF files for tests, mostly through libtiff, in chosen compressions, layouts and
 * sample kinds. Several writers also return the image a reader should get back, in OpenCV's
 * blue-green-red order, because the format or the bit depth may change the pixels. Where libtiff
 * writes, the tags are set first, since it works out the sizes of strips and tiles from them, and
 * the pixels follow in red-green-blue order. The TIFF handle closes as the writer returns, which
 * writes the directory, so a file can be read only after that. A libtiff call that reports failure
 * ends in an exception.
 */
#include "support/compressed_tiffs.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "support/images.h"
#include "support/temp_folder.h"

namespace {

// libtiff reads this compression but cannot encode it, so write_compressed_tiff sorts it out
// before libtiff is asked to write.
constexpr int kOldStyleJpeg = 6;

// TIFFClose also writes out what is pending and the directory, so the file is incomplete until the
// owning pointer is gone.
struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Only 1 counts as success, as TIFFSetField returns it. Calls that return a byte count or -1 have
// to be turned into 1 or 0 by the caller first.
void check(int result, const std::string& what) {
  if (result != 1) throw std::runtime_error("libtiff cannot " + what);
}

// Judges by green alone and gives one channel of 0 or 255: a green of 127 becomes 0, and 128
// becomes 255.
cv::Mat black_and_white(const cv::Mat& image) {
  cv::Mat green, bilevel;
  cv::extractChannel(image, green, 1);
  cv::compare(green, 127, bilevel, cv::CMP_GT);
  return bilevel;
}

// Bilevel images in one strip, as fax and JBIG files have them; others in strips of 16 rows,
// which JPEG's blocks divide.
int rows_per_strip_of(const cv::Mat& image, const TiffCompression& compression) {
  // Both the RowsPerStrip tag and the loop that writes the strips take their number from here; if
  // they differed, strips would be written with the wrong number of rows.
  return compression.bilevel ? image.rows : 16;
}

void set_layout(TIFF* tiff, const cv::Mat& image, const TiffCompression& compression) {
  check(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.cols), "set the width");
  check(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.rows), "set the height");
  check(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "interleave samples");
  // Must come before the predictor and WebP tags below: libtiff knows a codec's own tags only once
  // that codec has been chosen.
  check(TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression.code), "take " + compression.name);
  if (compression.bilevel) {
    check(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1), "set one bit");
    check(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1), "set one sample");
    // A set bit is white, which agrees with rows_to_store setting a bit for each pixel that is not
    // 0.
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
    // WebP is lossy by default in libtiff, and the pixels would not come back as they were
    // written.
    check(TIFFSetField(tiff, TIFFTAG_WEBP_LOSSLESS, 1), "set lossless WebP");
  }
}

// Rows as libtiff wants them: red-green-blue samples, or eight black-and-white pixels a byte.
cv::Mat rows_to_store(const cv::Mat& image, bool bilevel) {
  if (!bilevel) {
    cv::Mat rgb(image.size(), image.type());
    // Pairs of source and target channel: 0 goes to 2, 1 stays, 2 goes to 0. The target has the
    // image's own type, so 16-bit images are swapped just as well.
    const int blue_green_red_to_red_green_blue[] = {0, 2, 1, 1, 2, 0};
    cv::mixChannels(&image, 1, &rgb, 1, blue_green_red_to_red_green_blue, 3);
    return rgb;
  }
  // Rounded up to whole bytes, so 10 pixels take 2. It starts as zeros because the loop only ever
  // sets bits.
  cv::Mat packed(image.rows, (image.cols + 7) / 8, CV_8UC1, cv::Scalar(0));
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      // The leftmost pixel is the highest bit: x = 10 falls in byte 1 under the mask 0x20.
      if (image.at<uchar>(y, x) != 0) packed.at<uchar>(y, x / 8) |= 0x80 >> (x % 8);
    }
  }
  return packed;
}

void write_with_libtiff(const std::filesystem::path& file, const cv::Mat& image,
                        const TiffCompression& compression) {
  // "w8" makes a BigTIFF, with 64-bit offsets; "w" makes a classic one.
  const std::unique_ptr<TIFF, TiffCloser> tiff(
      TIFFOpen(file.string().c_str(), compression.big ? "w8" : "w"));
  if (!tiff) throw std::runtime_error("libtiff cannot create " + file.string());
  set_layout(tiff.get(), image, compression);
  const cv::Mat rows = rows_to_store(image, compression.bilevel);
  // Strip by strip: the JBIG codec encodes whole strips only.
  const int rows_per_strip = rows_per_strip_of(image, compression);
  for (int first = 0; first < rows.rows; first += rows_per_strip) {
    // The last strip may be shorter: 40 rows in strips of 16 are written as 16, 16 and 8.
    const int count = std::min(rows_per_strip, rows.rows - first);
    // libtiff takes a pointer it may write through. `rows` is a fresh copy in either branch of
    // rows_to_store, so the caller's image cannot be altered, and its rows lie end to end, so one
    // pointer covers the whole strip.
    const tmsize_t written = TIFFWriteEncodedStrip(
        tiff.get(), static_cast<uint32_t>(first / rows_per_strip),
        const_cast<uchar*>(rows.ptr(first)), static_cast<tmsize_t>(count * rows.step[0]));
    check(written < 0 ? 0 : 1, "write a strip of " + compression.name);
  }
}

// Samples of any width, each most significant bit first, as a big-endian TIFF stores them.
class PackedSamples {
 public:
  explicit PackedSamples(int bits) : bits_(bits) {}

  // Samples run on across byte borders within a row: at 12 bits, 0xABC and then 0xDEF become the
  // bytes AB CD EF.
  void put(std::uint64_t sample) {
    for (int bit = bits_ - 1; bit >= 0; --bit) {
      // A new byte starts as zero, so bits left over at the end of a row stay zero as padding.
      if (row_bits_ % 8 == 0) bytes_.push_back(0);
      if ((sample >> bit) & 1) bytes_.back() |= static_cast<uchar>(0x80 >> (row_bits_ % 8));
      ++row_bits_;
    }
  }

  // The next row starts on a byte of its own.
  void end_row() { row_bits_ = 0; }

  std::vector<uchar>& bytes() { return bytes_; }

 private:
  int bits_;
  // Bits put since the row began, not since the start: the remainder by 8 says which bit comes
  // next and when a byte must be added.
  int row_bits_ = 0;
  std::vector<uchar> bytes_;
};

template <typename Float>
std::uint64_t bits_of(Float value) {
  // An integer of the value's own size, widened only on return. Copying four bytes straight into
  // 64 bits would leave them in the wrong half on a big-endian host.
  std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t> bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::uint64_t largest_sample(int bits) {
  // 64 bits stand apart because shifting a 64-bit number by 64 is undefined. For 4 bits the result
  // is 15.
  return bits == 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
}

// An eight-bit `value` as a sample of `kind`.
std::uint64_t sample_of(int value, const TiffSampleKind& kind) {
  if (kind.format == TiffSampleFormat::kFloatingPoint) {
    // Floating-point samples run from 0 to 1, so 255 becomes 1.0.
    const double fraction = value / 255.0;
    if (kind.bits == 16) return cv::float16_t(static_cast<float>(fraction)).bits();
    if (kind.bits == 32) return bits_of(static_cast<float>(fraction));
    if (kind.bits == 64) return bits_of(fraction);
    throw std::invalid_argument("no floating point of " + std::to_string(kind.bits) + " bits");
  }
  // Rounded to the nearest step, in two parts so that 64 bits do not overflow.
  const std::uint64_t most = largest_sample(kind.bits), v = static_cast<std::uint64_t>(value);
  // For 10 bits, 1023 is 4 times 255 and 3 over, so 128 gives 512 + (384 + 127) / 255 = 514. For 4
  // bits the first part is zero and 128 gives 2047 / 255 = 8.
  return most / 255 * v + (most % 255 * v + 127) / 255;
}

// A sample of up to 16 bits scaled to eight.
int scaled_to_eight_bits(std::uint64_t sample, int bits) {
  const std::uint64_t most = largest_sample(bits);
  // Adding half of the largest sample rounds to the nearest: 8 of 15 gives (2040 + 7) / 15 = 136.
  // The product would overflow for wide samples, hence the limit on bits.
  return static_cast<int>((sample * 255 + most / 2) / most);
}

// What an eight-bit `value` comes back as from a sample of `kind`: samples of eight bits or
// more hold every eight-bit value.
int eight_bits_of(int value, const TiffSampleKind& kind) {
  // Below eight bits the value goes there and back, to carry the same loss as the file: at 4 bits
  // 128 is stored as 8 and returns as 136.
  return kind.bits >= 8 ? value : scaled_to_eight_bits(sample_of(value, kind), kind.bits);
}

// The colour a palette gives an index whose eight-bit value is `c`, blue-green-red.
cv::Vec3b palette_colour(int c) {
  // 200 gives blue 100, green 55 and red 200. No index gives three equal channels, so a palette
  // index mistaken for a grey level shows up.
  return {static_cast<uchar>(c / 2), static_cast<uchar>(255 - c), static_cast<uchar>(c)};
}

void set_palette(TIFF* tiff, const TiffSampleKind& kind) {
  if (kind.bits > 16) throw std::invalid_argument("no palette of more than 16 bits");
  const std::uint64_t most = largest_sample(kind.bits);
  std::vector<uint16_t> red, green, blue;
  // The palette needs one entry for each possible sample, used or not. The 64-bit index can pass
  // 65535, so the loop also ends for 16 bits.
  for (std::uint64_t index = 0; index <= most; ++index) {
    const cv::Vec3b colour = palette_colour(scaled_to_eight_bits(index, kind.bits));
    // A palette's values take 16 bits.
    red.push_back(static_cast<uint16_t>(colour[2] * 257));
    // 257 spreads eight bits over sixteen exactly: 255 becomes 65535 and 0 stays 0.
    green.push_back(static_cast<uint16_t>(colour[1] * 257));
    blue.push_back(static_cast<uint16_t>(colour[0] * 257));
  }
  // No length is passed: libtiff works it out from BitsPerSample, which must therefore be set
  // already. It copies the values, so the vectors may go afterwards.
  check(TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data()),
        "set the palette");
}

// Samples per pixel and the Photometric tag of each TiffColour, in its order.
constexpr struct {
  // Includes alpha, so it is also the distance from one pixel to the next in a row of samples.
  int samples;
  int photometric;
} kColourTags[] = {{1, PHOTOMETRIC_MINISBLACK},
                   {3, PHOTOMETRIC_RGB},
                   {4, PHOTOMETRIC_RGB},
                   {1, PHOTOMETRIC_PALETTE}};

void set_sample_layout(TIFF* tiff, const cv::Mat& image, const TiffSampleKind& kind) {
  // The enum's value is the index, so a new TiffColour needs its row in the table at the same
  // place.
  const auto& colour = kColourTags[static_cast<std::size_t>(kind.colour)];
  check(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.cols), "set the width");
  check(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.rows), "set the height");
  check(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "interleave samples");
  check(TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE), "leave it uncompressed");
  check(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, kind.bits), "set the bits");
  // TIFFSetField takes variable arguments, where a scoped enum is not turned into an int by
  // itself.
  check(TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, static_cast<int>(kind.format)), "set the format");
  check(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, colour.samples), "set the samples");
  check(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, colour.photometric), "set the photometric");
  // write_tiff_of_kind writes strip 0 and no other, so the whole image has to fit in that one
  // strip.
  check(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, image.rows), "set one strip");
  if (kind.colour == TiffColour::kRgba) {
    // Associated alpha means colours already multiplied by it. The writer stores full alpha
    // throughout, so the colours need no change.
    const uint16_t associated_alpha[] = {EXTRASAMPLE_ASSOCALPHA};
    check(TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, associated_alpha), "add alpha");
  }
  if (kind.colour == TiffColour::kPalette) set_palette(tiff, kind);
}

}  // namespace

// Built on the first call and kept for the whole run, so the reference stays valid. The last entry
// repeats LZW with the flag that makes write_with_libtiff open a BigTIFF.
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

// Returns what a reader should get: the image itself, or for bilevel compressions its
// black-and-white form. With the JPEG codes the file holds only something near the returned image,
// as JPEG loses detail.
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
  // Three equal channels of 0 or 255, so that the result compares directly with a file read in
  // colour.
  cv::merge(std::vector<cv::Mat>{bilevel, bilevel, bilevel}, as_colour);
  return as_colour;
}

namespace {

// Sets the tags of an RGB TIFF of `bits`-bit samples laid out as `layout` says: strips of 8 rows
// or square tiles.
void set_laid_out_tags(TIFF* out, int width, int height, int bits, const TiffLayout& layout) {
  check(TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width), "set the width");
  check(TIFFSetField(out, TIFFTAG_IMAGELENGTH, height), "set the height");
  check(TIFFSetField(out, TIFFTAG_PLANARCONFIG,
                     layout.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG),
        "lay out the samples");
  check(TIFFSetField(out, TIFFTAG_COMPRESSION, layout.compression), "set the compression");
  check(TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bits), "set the bits");
  check(TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3), "set three samples");
  check(TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB), "set RGB");
  // Only the tag changes; the pixels are written as given, so an Orientation other than 1 makes a
  // reader that obeys it turn the image.
  check(TIFFSetField(out, TIFFTAG_ORIENTATION, layout.orientation), "set the orientation");
  // A tile size of 0 asks for strips. Any other has to be a multiple of 16, as TIFF demands of
  // tiles.
  if (layout.tile == 0) {
    check(TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 8), "set the strips");
    return;
  }
  check(TIFFSetField(out, TIFFTAG_TILEWIDTH, layout.tile), "set the tiles' width");
  check(TIFFSetField(out, TIFFTAG_TILELENGTH, layout.tile), "set the tiles' length");
}

}  // namespace

// Takes 8-bit or 16-bit colour images and writes them by one of three routes: separate planes row
// by row, interleaved rows, or interleaved tiles.
void write_laid_out_tiff(const std::filesystem::path& file, const cv::Mat& image,
                         const TiffLayout& layout) {
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(file.string().c_str(), "w"));
  if (!tiff) throw std::runtime_error("libtiff cannot create " + file.string());
  TIFF* out = tiff.get();
  set_laid_out_tags(out, image.cols, image.rows, image.depth() == CV_16U ? 16 : 8, layout);
  const cv::Mat rows = rows_to_store(image, false);
  // Planes are written by scanline, which libtiff refuses for a tiled file, so separate planes go
  // only with a tile size of 0.
  if (layout.separate_planes) {
    std::vector<cv::Mat> planes;
    // Split after the swap to red-green-blue, so plane 0 is red, as the Photometric tag says.
    cv::split(rows, planes);
    // Each plane is finished from top to bottom before the next begins, because a compressed strip
    // can only be written in order.
    for (std::size_t plane = 0; plane < planes.size(); ++plane) {
      for (int y = 0; y < rows.rows; ++y) {
        check(TIFFWriteScanline(out, planes[plane].ptr(y), static_cast<uint32_t>(y),
                                static_cast<uint16_t>(plane)) == 1
                  ? 1
                  : 0,
              "write a row of a plane");
      }
    }
    return;
  }
  if (layout.tile == 0) {
    for (int y = 0; y < rows.rows; ++y) {
      check(
          TIFFWriteScanline(out, const_cast<uchar*>(rows.ptr(y)), static_cast<uint32_t>(y), 0) == 1
              ? 1
              : 0,
          "write a row");
    }
    return;
  }
  const int tile = layout.tile;
  // Bytes per pixel, 3 or 6 by depth; the sums below that use it count bytes, not samples.
  const std::size_t pixel = rows.elemSize();
  std::vector<uchar> pixels(static_cast<std::size_t>(tile) * tile * pixel);
  for (int y = 0; y < rows.rows; y += tile) {
    for (int x = 0; x < rows.cols; x += tile) {
      // Tiles at the right and bottom edges are filled only in part; without this they would carry
      // pixels of the tile before.
      std::fill(pixels.begin(), pixels.end(), 0);
      for (int row = 0; row < tile && y + row < rows.rows; ++row) {
        // An image 100 pixels wide in tiles of 48 has its last column at x = 96, where only 4
        // pixels are copied and the rest stay zero.
        const int width = std::min(tile, rows.cols - x);
        std::copy_n(rows.ptr(y + row) + x * pixel, width * pixel,
                    pixels.begin() + static_cast<std::ptrdiff_t>(row * tile * pixel));
      }
      // The full tile goes in even at an edge, as TIFF stores no partial tiles. The tile number
      // comes from pixel positions: at width 100 and tiles of 48, x = 48 and y = 48 is tile 4.
      const tmsize_t written = TIFFWriteEncodedTile(
          out, TIFFComputeTile(out, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0),
          pixels.data(), static_cast<tmsize_t>(pixels.size()));
      check(written < 0 ? 0 : 1, "write a tile");
    }
  }
}

// The tags claim the full width and height while each strip or tile is given just 64 bytes, so a
// huge claimed image costs little to write.
void write_tiff_claiming(const std::filesystem::path& file, int width, int height,
                         const TiffLayout& layout) {
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(file.string().c_str(), "w"));
  if (!tiff) throw std::runtime_error("libtiff cannot create " + file.string());
  TIFF* out = tiff.get();
  set_laid_out_tags(out, width, height, 8, layout);
  const std::vector<uchar> few(64, 0x55);
  // Counted by libtiff from the tags just set, so every strip or tile the file claims gets some
  // data and none is left out.
  const uint32_t pieces = layout.tile == 0 ? TIFFNumberOfStrips(out) : TIFFNumberOfTiles(out);
  for (uint32_t piece = 0; piece < pieces; ++piece) {
    const auto size = static_cast<tmsize_t>(few.size());
    const tmsize_t written =
        layout.tile == 0 ? TIFFWriteEncodedStrip(out, piece, const_cast<uchar*>(few.data()), size)
                         : TIFFWriteEncodedTile(out, piece, const_cast<uchar*>(few.data()), size);
    check(written < 0 ? 0 : 1, "write a strip or tile");
  }
}

void write_images_for_every_road(const std::filesystem::path& folder, const std::string& prefix) {
  const cv::Mat image = patterned_image(100, 75);
  const std::string jpeg = encoded(image, ".jpg");
  // Keeps the first two thirds: the file starts as a proper JPEG and breaks off before its end.
  write_file(folder / (prefix + "cut.jpg"), jpeg.substr(0, jpeg.size() * 2 / 3));
  write_file(folder / (prefix + "progressive.jpg"), progressive_jpeg(image));
  // Neither 100 nor 75 is a multiple of 16, 32 or 48, so each of these tiled files has partly
  // filled tiles at both edges.
  write_laid_out_tiff(folder / (prefix + "tiles16.tif"), image, {16});
  write_laid_out_tiff(folder / (prefix + "tiles48.tif"), image, {48});
  write_laid_out_tiff(folder / (prefix + "deflate-tiles32.tif"), image, {32, kDeflateTiff});
  cv::Mat samples;
  // Times 257, so that 255 becomes 65535 and the full 16-bit range is used.
  image.convertTo(samples, CV_16UC3, 257);
  (void)write_16_bit_tiff(folder / (prefix + "deep.tif"), samples, TiffColour::kRgb, kLzwTiff);
}

// Takes three-channel 16-bit samples in blue-green-red and returns what the file holds in the same
// order: the same values for colour, the green channel three times for grey. Alpha is not part of
// the result.
cv::Mat write_16_bit_tiff(const std::filesystem::path& file, const cv::Mat& samples,
                          TiffColour colour, int compression) {
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(file.string().c_str(), "w"));
  if (!tiff) throw std::runtime_error("libtiff cannot create " + file.string());
  TIFF* out = tiff.get();
  const int count = kColourTags[static_cast<std::size_t>(colour)].samples;
  check(TIFFSetField(out, TIFFTAG_IMAGEWIDTH, samples.cols), "set the width");
  check(TIFFSetField(out, TIFFTAG_IMAGELENGTH, samples.rows), "set the height");
  check(TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "interleave samples");
  check(TIFFSetField(out, TIFFTAG_COMPRESSION, compression), "set the compression");
  check(TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 16), "set 16 bits");
  check(TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, count), "set the samples");
  check(TIFFSetField(out, TIFFTAG_PHOTOMETRIC,
                     kColourTags[static_cast<std::size_t>(colour)].photometric),
        "set the photometric");
  check(TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 8), "set the strips");
  if (colour == TiffColour::kRgba) {
    // Unassociated alpha leaves the colours unmultiplied, so the expected planes stay the same
    // even where alpha is 0.
    const uint16_t unassociated_alpha[] = {EXTRASAMPLE_UNASSALPHA};
    check(TIFFSetField(out, TIFFTAG_EXTRASAMPLES, 1, unassociated_alpha), "add alpha");
  }
  cv::Mat planes(samples.size(), CV_16UC3);
  std::vector<uint16_t> row(static_cast<std::size_t>(samples.cols * count));
  for (int y = 0; y < samples.rows; ++y) {
    for (int x = 0; x < samples.cols; ++x) {
      const cv::Vec3w bgr = samples.at<cv::Vec3w>(y, x);
      uint16_t* pixel = row.data() + static_cast<std::ptrdiff_t>(x) * count;
      if (colour == TiffColour::kGrey) {
        // Grey is the green channel as it is, not a weighted mean, and the expected planes repeat
        // it.
        pixel[0] = bgr[1];
        planes.at<cv::Vec3w>(y, x) = cv::Vec3w::all(bgr[1]);
        continue;
      }
      pixel[0] = bgr[2];
      pixel[1] = bgr[1];
      pixel[2] = bgr[0];
      // Alpha rises from left to right: at width 100, x = 0 gives 0 and x = 50 gives 32767.
      if (colour == TiffColour::kRgba) pixel[3] = static_cast<uint16_t>((x * 65535) / samples.cols);
      planes.at<cv::Vec3w>(y, x) = bgr;
    }
    check(TIFFWriteScanline(out, row.data(), static_cast<uint32_t>(y), 0) == 1 ? 1 : 0,
          "write a row");
  }
  return planes;
}

// Packs all pixels into memory, writes them as one strip, and returns the eight-bit image they
// stand for, with the loss of narrow samples already in it.
cv::Mat write_tiff_of_kind(const std::filesystem::path& file, const cv::Mat& image,
                           const TiffSampleKind& kind) {
  // "b": big-endian, the order in which PackedSamples lays out samples of every width.
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(file.string().c_str(), "wb"));
  if (!tiff) throw std::runtime_error("libtiff cannot create " + file.string());
  set_sample_layout(tiff.get(), image, kind);
  PackedSamples samples(kind.bits);
  cv::Mat held(image.size(), CV_8UC3);
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      const cv::Vec3b bgr = image.at<cv::Vec3b>(y, x);
      cv::Vec3b& back = held.at<cv::Vec3b>(y, x);
      if (kind.colour == TiffColour::kGrey || kind.colour == TiffColour::kPalette) {
        samples.put(sample_of(bgr[1], kind));
        const int grey = eight_bits_of(bgr[1], kind);
        // For a palette the stored sample is an index. Its colour is worked out from the same
        // eight-bit value that set_palette used for that entry, so file and expectation agree.
        back = kind.colour == TiffColour::kPalette ? palette_colour(grey) : cv::Vec3b::all(grey);
        continue;
      }
      // Stored as red, green, blue, while `back` keeps OpenCV's order by using the same channel
      // number on both sides.
      for (const int channel : {2, 1, 0}) {
        samples.put(sample_of(bgr[channel], kind));
        back[channel] = static_cast<uchar>(eight_bits_of(bgr[channel], kind));
      }
      // Alpha comes last in the pixel and is full: the largest sample, or 1.0 in floating point.
      if (kind.colour == TiffColour::kRgba) samples.put(sample_of(255, kind));
    }
    // TIFF rows start on a byte border. Without this, a row of 10 one-bit samples would run into
    // the next one instead of taking 2 bytes.
    samples.end_row();
  }
  // Raw: libtiff would otherwise turn multi-byte samples from the host's byte order.
  const auto size = static_cast<tmsize_t>(samples.bytes().size());
  // Returns the bytes written, so anything but the full size counts as a failure.
  check(TIFFWriteRawStrip(tiff.get(), 0, samples.bytes().data(), size) == size ? 1 : 0,
        "write the samples");
  return held;
}
